// SHA-256 of a text, in base64: the form in which the page's
// Content-Security-Policy names the inline script and style it allows.
#pragma once

#include <string>

namespace kelvara_tool {

// By the toolkit's digest; empty in a build without a digest library.
std::string Sha256Base64(const std::string& text);

}  // namespace kelvara_tool
