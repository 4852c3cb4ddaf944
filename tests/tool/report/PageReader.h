// Reads the report page as its tests need it: the elements of one class, their
// attributes and text, and the page's sections, by plain pattern matching on
// the markup the tool writes (or the DOM a browser dumps).
#pragma once

#include <regex>
#include <string>
#include <vector>

namespace kelvara_tool_test {

struct Element {
    std::string tag;   // "rect", "tr", ...
    std::string open;  // the whole opening tag
    std::string text;  // the text up to the next tag

    std::string Attr(const std::string& name) const {
        std::smatch m;
        const std::regex pattern("\\s" + name + "=\"([^\"]*)\"");
        return std::regex_search(open, m, pattern) ? m[1].str() : std::string();
    }
    bool Has(const std::string& name) const { return open.find(" " + name + "=\"") != std::string::npos; }
    double Number(const std::string& name) const { return std::stod(Attr(name)); }
};

// Every element of `markup` whose class attribute is exactly `cls`.
inline std::vector<Element> ElementsOfClass(const std::string& markup, const std::string& cls) {
    std::vector<Element> found;
    const std::regex open("<([a-z]+)\\s[^>]*class=\"" + cls + "\"[^>]*>");
    for (auto it = std::sregex_iterator(markup.begin(), markup.end(), open); it != std::sregex_iterator(); ++it) {
        Element e;
        e.tag = (*it)[1].str();
        e.open = it->str();
        const size_t after = size_t(it->position() + it->length());
        e.text = markup.substr(after, markup.find('<', after) - after);
        found.push_back(e);
    }
    return found;
}

inline size_t CountOf(const std::string& text, const std::string& what) {
    size_t count = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++count;
    return count;
}

// The markup between the first `from` at or after `at` and the next `to`.
inline std::string Between(const std::string& text, const std::string& from, const std::string& to, size_t at = 0) {
    const size_t begin = text.find(from, at);
    if (begin == std::string::npos) return "";
    const size_t end = text.find(to, begin);
    return text.substr(begin, end == std::string::npos ? std::string::npos : end + to.size() - begin);
}

// The sections of the inputs, in page order.
inline std::vector<std::string> InputSections(const std::string& page) {
    std::vector<std::string> sections;
    for (size_t at = page.find("<section class=\"input"); at != std::string::npos;
         at = page.find("<section class=\"input", at + 1))
        sections.push_back(Between(page, "<section class=\"input", "</section>", at));
    return sections;
}

inline std::string Unescape(std::string text) {
    const std::pair<const char*, const char*> references[] = {
        {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&#39;", "'"}, {"&amp;", "&"}};
    for (const auto& [from, to] : references)
        for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + 1))
            text.replace(at, std::string(from).size(), to);
    return text;
}

}  // namespace kelvara_tool_test
