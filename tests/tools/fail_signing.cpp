// Preloaded into a release tool under test: OpenSSL's one-shot signing call
// fails every time, as when the library cannot sign at all.
#include <openssl/evp.h>

extern "C" int EVP_DigestSign(EVP_MD_CTX*, unsigned char*, size_t*, const unsigned char*,
                              size_t) {
    return 0;
}
