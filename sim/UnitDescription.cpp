/*
 * Reads ini-style text into one flat map keyed "section.key" in lower case and answers typed
 * lookups from it. Load reads a whole file and hands the text to Parse. Every getter goes through
 * Get, and the numeric and Boolean getters treat an empty value the same as a missing key, so both
 * fall back to the default.
 */
#include "UnitDescription.h"
#include <algorithm>
#include <cctype>
#include <fstream>
#include <sstream>

namespace {
std::string lower(std::string s)
{
    // The cast to unsigned char keeps std::tolower defined for bytes above 127.
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return s;
}
// Cuts leading and then trailing white space; an all-blank string gives an empty one, because b
// stops at a.
std::string trim(const std::string& s)
{
    size_t a = 0, b = s.size();
    while (a < b && std::isspace(static_cast<unsigned char>(s[a]))) ++a;
    while (b > a && std::isspace(static_cast<unsigned char>(s[b - 1]))) --b;
    return s.substr(a, b - a);
}
}  // namespace

UnitDescription UnitDescription::Load(const std::string& path)
{
    std::ifstream in(path);
    // A file that cannot be opened gives an empty description, so every lookup returns its
    // default.
    if (!in) return {};
    std::stringstream ss;
    ss << in.rdbuf();
    return Parse(ss.str());
}

UnitDescription UnitDescription::Parse(const std::string& text)
{
    UnitDescription d;
    std::istringstream in(text);
    std::string line, section;
    while (std::getline(in, line)) {
        // A ';' starts a comment anywhere on the line.
        if (const size_t semi = line.find(';'); semi != std::string::npos) line.erase(semi);
        // Trimming after the comment is cut drops the blanks that stood before the ';'.
        line = trim(line);
        if (line.empty()) continue;
        // "[ Unit ]" sets the section to "unit"; keys that come before any header are stored with
        // an empty section, as ".key".
        if (line.front() == '[' && line.back() == ']') {
            section = lower(trim(line.substr(1, line.size() - 2)));
            continue;
        }
        const size_t eq = line.find('=');
        // A line with neither brackets nor '=' is skipped without notice.
        if (eq == std::string::npos) continue;
        // A value in double quotes keeps its blanks.
        std::string value = trim(line.substr(eq + 1));
        // Only the outer pair of quotes is removed. A ';' inside quotes still starts a comment,
        // because comments are cut before this point.
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
        // If a key is repeated within one section, its last value wins; the key is trimmed and
        // lowered, while the value keeps its case.
        d.values[section + "." + lower(trim(line.substr(0, eq)))] = value;
    }
    return d;
}

bool UnitDescription::Has(const std::string& section, const std::string& key) const
{
    // This is true for a key that is present even when its value is empty.
    return values.count(lower(section) + "." + lower(key)) != 0;
}

std::string UnitDescription::Get(const std::string& section, const std::string& key, const std::string& def) const
{
    const auto it = values.find(lower(section) + "." + lower(key));
    return it == values.end() ? def : it->second;
}

long UnitDescription::GetInt(const std::string& section, const std::string& key, long def) const
{
    const std::string v = Get(section, key);
    if (v.empty()) return def;
    // std::stol reads a leading decimal number and ignores the rest, so "12ms" gives 12 and "0x10"
    // gives 0. Text with no number, or a value out of range, throws and gives def.
    try { return std::stol(v); } catch (...) { return def; }
}

double UnitDescription::GetDouble(const std::string& section, const std::string& key, double def) const
{
    const std::string v = Get(section, key);
    if (v.empty()) return def;
    try { return std::stod(v); } catch (...) { return def; }
}

bool UnitDescription::GetBool(const std::string& section, const std::string& key, bool def) const
{
    // Any non-zero integer is true. "true" fails to parse and gives the default, and "0.5" reads
    // as 0, so it is false.
    return GetInt(section, key, def ? 1 : 0) != 0;
}

std::vector<std::string> UnitDescription::GetList(const std::string& section, const std::string& key) const
{
    std::vector<std::string> out;
    std::stringstream ss(Get(section, key));
    std::string item;
    // "a, ,b," gives {"a", "b"}.
    while (std::getline(ss, item, ','))
        if (const std::string t = trim(item); !t.empty()) out.push_back(t);
    return out;
}
