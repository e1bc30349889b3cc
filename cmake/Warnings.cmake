# Warnings every target of the project gets.
add_compile_options(
  -Wall -Wextra
  -Werror=return-type -Werror=format -Werror=conversion-null
  $<$<COMPILE_LANGUAGE:CXX>:-Werror=narrowing>)
