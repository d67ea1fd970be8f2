#pragma once
// The unit description file (named by USBKESTRUM_SIM): Windows-ini style text that sets the
// simulated unit's parts and faults. Section and key names are compared without case.
#include <string>
#include <map>
#include <vector>

class UnitDescription {
public:
    UnitDescription() = default;
    static UnitDescription Load(const std::string& path);  // missing file: every key defaults
    static UnitDescription Parse(const std::string& text);

    std::string Get(const std::string& section, const std::string& key, const std::string& def = "") const;
    long GetInt(const std::string& section, const std::string& key, long def) const;  // decimal
    double GetDouble(const std::string& section, const std::string& key, double def) const;
    bool GetBool(const std::string& section, const std::string& key, bool def) const;  // 0 false
    bool Has(const std::string& section, const std::string& key) const;
    // A comma-separated list, items trimmed, empty items dropped.
    std::vector<std::string> GetList(const std::string& section, const std::string& key) const;

private:
    std::map<std::string, std::string> values;  // "section.key" in lower case -> value
};
