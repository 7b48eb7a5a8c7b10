/*
 * Turns a HelpDocument into roff source in one pass, appending each part to a single string in the
 * order man pages use. Document text goes through Roff first, so that only the macros and font
 * changes written here act as markup.
 */
#include "app/man_page.h"

#include <cctype>

namespace {

// Text as roff reads it literally: backslashes and hyphens escaped, and a
// line that would begin with a control character guarded.
std::string Roff(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\\') out += "\\e";
    else if (c == '-') out += "\\-";
    else out += c;
  }
  if (!out.empty() && (out[0] == '.' || out[0] == '\'')) out.insert(0, "\\&");
  return out;
}

std::string Upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

}  // namespace

std::string ManPage(const HelpDocument& help) {
  // VersionText ends in a newline, which would split the .TH line inside its quotes, so the last
  // character is dropped.
  std::string page = ".TH FLUXOR 1 \"\" \"" + Roff(VersionText().substr(0, VersionText().size() - 1)) +
                     "\" \"User Commands\"\n.nh\n";
  page += ".SH NAME\nfluxor \\- " + Roff(help.summary) + "\n";
  page += ".SH SYNOPSIS\n.nf\n";
  // Later lines are indented by the width of "fluxor "; .nf keeps roff from joining them.
  for (size_t i = 0; i < help.synopsis.size(); ++i)
    page += (i == 0 ? "\\fBfluxor\\fR " : "       ") + Roff(help.synopsis[i]) + "\n";
  page += ".fi\n";
  page += ".SH DESCRIPTION\n" + Roff(help.description) + "\n";
  page += ".SH OPTIONS\n";
  for (const OptionHelp& option : help.options) {
    page += ".TP\n\\fB" + Roff(option.name) + "\\fR";
    if (!option.value.empty()) page += " \\fI" + Roff(option.value) + "\\fR";
    page += "\n" + Roff(option.text) + "\n";
  }
  for (const HelpSection& section : help.sections) {
    page += ".SH " + Upper(Roff(section.title)) + "\n";
    for (size_t i = 0; i < section.paragraphs.size(); ++i)
      page += (i > 0 ? ".PP\n" : "") + Roff(section.paragraphs[i]) + "\n";
  }
  return page;
}
