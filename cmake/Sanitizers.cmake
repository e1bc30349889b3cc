# KORBELIN_SANITIZE=asan gives AddressSanitizer with UndefinedBehaviorSanitizer,
# tsan ThreadSanitizer. Selected through the presets of the same names.
if(KORBELIN_SANITIZE STREQUAL "asan")
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
elseif(KORBELIN_SANITIZE STREQUAL "tsan")
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
elseif(KORBELIN_SANITIZE)
  message(FATAL_ERROR "KORBELIN_SANITIZE must be asan, tsan or empty")
endif()
