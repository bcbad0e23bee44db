// The settings store: the application settings file and every model's "model.cfg" in
// memory. A store is an ordered list of sections, each identified by its name (compared
// exactly) and its occurrence number (the count of earlier sections of that name), each
// holding typed keys (names compared without regard to ASCII case, kept in the spelling
// of their first creation). Nothing is ever removed. The store takes no lock.
//
// File format (ConfigFile): "[Name]" starts a section; `key = "text"` is a string;
// `key = 123`, `0x7B`, `0173`, with an optional unit K, M or G (times 2^10, 2^20, 2^30)
// and an optional trailing b, is a 32-bit integer; `key = -5` is the 32-bit two's
// complement of 5 (so values the writer saves with a minus sign read back). Integers
// remember their unit and whether they were written in hexadecimal, and are written
// back in the same form.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

// Integer flags: bits 0-1 the unit written, bit 2 hexadecimal.
namespace ConfigFlags {
enum : uint32_t { NoUnit = 0, Kilo = 1, Mega = 2, Giga = 3, UnitMask = 3, Hex = 4 };
}

class ConfigValue {
public:
    enum : uint32_t { STRING = 0, INTEGER = 1 };

    ConfigValue() = default;
    ConfigValue(const ConfigValue&) = delete;
    ConfigValue& operator=(const ConfigValue&) = delete;
    virtual ~ConfigValue();
    virtual int IsType(uint32_t type) const;
    virtual int IsString() const;
    virtual int IsInt() const;

    uint32_t Type() const { return m_type; }
    const char* String() const { return m_string.c_str(); }
    uint32_t Int() const { return m_int; }
    uint32_t Flags() const { return m_flags; }

    void SetString(const char* value);
    void SetInt(uint32_t value);
    void SetFlags(uint32_t flags) { m_flags = flags; }

private:
    uint32_t m_type = STRING;
    std::string m_string;
    uint32_t m_int = 0;
    uint32_t m_flags = 0;
};

class ConfigSection {
public:
    struct Key {
        std::string name;
        std::unique_ptr<ConfigValue> value;
    };

    ConfigSection() = default;
    ConfigSection(const ConfigSection&) = delete;
    ConfigSection& operator=(const ConfigSection&) = delete;
    virtual ~ConfigSection();

    // The key of that name (ASCII case ignored), or null.
    ConfigValue* Find(const char* key) const;
    // The key of that name, created (as an empty string, flags 0) when missing.
    ConfigValue* FindOrCreate(const char* key);
    const std::vector<Key>& Keys() const { return m_keys; }

private:
    std::vector<Key> m_keys;
};

// Walks a store's contents (ConfigStore::Enumerate).
class ConfigVisitor {
public:
    virtual ~ConfigVisitor() = default;
    virtual void VisitString(const char* key, const char* value, uint32_t flags) = 0;
    virtual void VisitInt(const char* key, uint32_t value, uint32_t flags) = 0;
    virtual void VisitSection(const char* name, uint32_t occurrence) = 0;
};

class ConfigStore {
public:
    ConfigStore() = default;
    ConfigStore(const ConfigStore&) = delete;
    ConfigStore& operator=(const ConfigStore&) = delete;
    virtual ~ConfigStore();
    // The plain store is always loaded and has no file: Save and Load answer 0.
    virtual int IsLoaded();
    virtual int Save();
    virtual int Load();

    // Setters find the section occurrence or append a new section of that name (which
    // gets the next free occurrence number, not necessarily the one asked for), then
    // replace or create the key. Flags of 0 or more replace the key's flags; negative
    // flags keep those of an existing key (a new key gets 0). Every setter marks the
    // store modified. The forms without an occurrence use occurrence 0.
    void SetString(const char* section, uint32_t occurrence, const char* key, const char* value, int32_t flags);
    void SetString(const char* section, const char* key, const char* value, int32_t flags);
    void SetInt(const char* section, uint32_t occurrence, const char* key, int32_t value, int32_t flags);
    void SetInt(const char* section, const char* key, int32_t value, int32_t flags);

    // The key's value when the section occurrence and the key exist and the key has the
    // asked type; the default otherwise. Reads never create anything. A string result
    // stays valid until that key is set again or the store is destroyed.
    const char* GetString(const char* section, uint32_t occurrence, const char* key, const char* default_value) const;
    const char* GetString(const char* section, const char* key, const char* default_value) const;
    int32_t GetInt(const char* section, uint32_t occurrence, const char* key, int32_t default_value) const;
    int32_t GetInt(const char* section, const char* key, int32_t default_value) const;

    // Appends a new, empty section of that name; returns its occurrence number.
    uint32_t AddSection(const char* name);
    // Sections in list order, each followed by its keys in creation order (flags with
    // bit 31 cleared). Changes nothing.
    void Enumerate(ConfigVisitor& visitor) const;

    bool IsModified() const { return m_modified; }

protected:
    void SetModified(bool modified) { m_modified = modified; }

private:
    struct Section {
        std::string name;
        uint32_t occurrence;
        std::unique_ptr<ConfigSection> keys;
    };

    ConfigSection* Find(const char* section, uint32_t occurrence) const;
    ConfigValue* KeyForWrite(const char* section, uint32_t occurrence, const char* key, int32_t flags);

    std::vector<Section> m_sections;
    bool m_modified = false;
};

// Writes the file format to an open text stream.
class ConfigWriter : public ConfigVisitor {
public:
    explicit ConfigWriter(std::FILE* out) : m_out(out) {}
    void VisitString(const char* key, const char* value, uint32_t flags) override;
    void VisitInt(const char* key, uint32_t value, uint32_t flags) override;
    void VisitSection(const char* name, uint32_t occurrence) override;

private:
    std::FILE* m_out;
};

// A store bound to a file path. Load adds what the file holds to the store (it does not
// clear it first); Save writes the whole store when it was modified.
class ConfigFile : public ConfigStore {
public:
    explicit ConfigFile(const char* path);
    // 1 after the first successful Load or Save.
    int IsLoaded() override;
    // 1 when the file was written; 0 when the store was not modified (the file is left
    // alone) or the file could not be written (the store stays modified).
    int Save() override;
    // 1 when the file could be opened (bad lines are reported on the console and
    // skipped; a header without "]" ends reading); 0 when not, the store unchanged.
    int Load() override;

    const char* Path() const { return m_path.c_str(); }
    // Bad lines the last Load reported (and skipped); a store read from a damaged file
    // should not be saved over it.
    int ErrorCount() const { return m_errors; }
    // The line of the first of them (counted from 1), 0 without errors.
    int FirstErrorLine() const { return m_first_error_line; }

    // Longest line read at once; a longer line is read as several lines.
    static constexpr int MAX_LINE = 1023;
    // Longest section name kept; longer names are cut.
    static constexpr int MAX_SECTION_NAME = 255;

private:
    std::string m_path;
    bool m_loaded = false;
    int m_errors = 0;
    int m_first_error_line = 0;
};
