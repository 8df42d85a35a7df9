// The modules a script imports, read from its JavaScript tokens: strings, template literals,
// comments and regular expressions are told apart from code, so that only code imports.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vk {

// The module specifiers a script imports with a literal specifier (a quoted string, or a template
// literal without substitutions), form by form in this order: `import … from` and `export … from`,
// side-effect `import "x"`, `import(…)`, `require(…)`; within a form, in text order. Repeats are
// kept. Text in strings, comments, regular expressions and template literals is not code; the code
// inside `${…}` is. Where a "/" could start a regular expression or a division and the regular
// expression would not end on its line, it is read as a division, so that no import is lost.
std::vector<std::string> ScanImportSpecifiers(std::string_view code);

// The code with the literal parts of every template literal blanked (line ends kept); strings,
// comments, regular expressions and `${…}` code stay as they are.
std::string blankTemplateLiterals(std::string_view code);

}  // namespace vk
