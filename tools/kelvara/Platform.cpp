#include "Platform.h"

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#else
#include <unistd.h>
#endif

namespace kelvara_tool {

#if defined(_WIN32)
bool StderrIsTerminal() { return _isatty(_fileno(stderr)) != 0; }
void UseBinaryStdin() { _setmode(_fileno(stdin), _O_BINARY); }
#else
bool StderrIsTerminal() { return isatty(fileno(stderr)) != 0; }
void UseBinaryStdin() {}
#endif

}  // namespace kelvara_tool
