/* Leaks on purpose: the Python test under AddressSanitizer calls this first,
   to show that LeakSanitizer sees a native library's leak through the
   interpreter with the test's options and suppressions. */
#include <stdlib.h>
#include <string.h>

void kelvara_leak_canary(void) {
    for (int i = 0; i < 4; ++i) {
        char* lost = malloc(1000);
        memset(lost, i, 1000);
    }
}
