// Settings store and the settings file format. Two checks keep values and files safe:
// a value of '-' and decimal digits reads as its 32-bit two's complement, so a
// value that the writer saves with a minus sign survives the next load; and Save writes a
// temporary file beside the settings file and renames it over the old one, so a failed
// write (a full disc) reports failure, keeps the store modified and loses nothing.
#include "framework/ConfigStore.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <system_error>

#include "framework/Module.h"

namespace {

// Newline counts as blank, so a line holding nothing but its line end is skipped up to the
// terminator and seen as empty by Load.
bool IsBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool IsDecimal(char c)
{
    return c >= '0' && c <= '9';
}

// The first character outside this set ends a key name in Load, so names cannot contain spaces,
// dots or hyphens.
bool IsKeyChar(char c)
{
    return IsDecimal(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}

int DigitValue(char c)
{
    if (IsDecimal(c))
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    // 99 lies above every base in use, so the digit loop in ParseNumber stops at any other
    // character, the terminator included.
    return 99;
}

char Lower(char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// Key names are equal regardless of ASCII case, whereas section names are compared exactly in
// ConfigStore::Find. Both strings must end together, so "Ram" does not match "RamSize". The second
// one must not be null.
bool SameKey(const std::string& a, const char* b)
{
    size_t i = 0;
    for (; i < a.size() && b[i] != '\0'; ++i)
        if (Lower(a[i]) != Lower(b[i]))
            return false;
    return i == a.size() && b[i] == '\0';
}

const char* Skip(const char* p)
{
    while (IsBlank(*p))
        ++p;
    return p;
}

// Reads an unsigned number the way strtoul with base 0 does ("0x" hexadecimal, a
// leading 0 octal, else decimal), saturating at 0xFFFFFFFF.
const char* ParseNumber(const char* p, uint32_t& value)
{
    int base = 10;
    // The prefix counts only when a hexadecimal digit follows. "0x" alone is read as the number 0,
    // with the returned pointer left on the 'x'.
    if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X') && DigitValue(p[2]) < 16) {
        base = 16;
        p += 2;
    } else if (p[0] == '0') {
        // The zero is not skipped, so a lone "0" still yields 0, while "010" yields 8.
        base = 8;
    }
    uint64_t v = 0;
    bool overflow = false;
    for (; DigitValue(*p) < base; ++p) {
        v = v * static_cast<uint64_t>(base) + static_cast<uint64_t>(DigitValue(*p));
        // Clamping at each step keeps v far below the 64-bit limit however many digits follow. The
        // loop still consumes them all, so the returned pointer stands on the unit suffix, if
        // there is one.
        if (v > 0xFFFFFFFFu) {
            overflow = true;
            v = 0xFFFFFFFFu;
        }
    }
    value = overflow ? 0xFFFFFFFFu : static_cast<uint32_t>(v);
    return p;
}

} // namespace

// ---- ConfigValue ----

ConfigValue::~ConfigValue() = default;

int ConfigValue::IsType(uint32_t type) const
{
    return m_type == type ? 1 : 0;
}

int ConfigValue::IsString() const
{
    return IsType(STRING);
}

int ConfigValue::IsInt() const
{
    return IsType(INTEGER);
}

void ConfigValue::SetString(const char* value)
{
    m_type = STRING;
    // Null is stored as an empty string. The old integer stays in m_int but is out of reach for
    // GetInt, which checks the type first.
    m_string = value != nullptr ? value : "";
}

void ConfigValue::SetInt(uint32_t value)
{
    m_type = INTEGER;
    m_string.clear();
    m_string.shrink_to_fit();
    m_int = value;
}

// ---- ConfigSection ----

ConfigSection::~ConfigSection() = default;

// Answers the first key that matches, or null; the key must not be null.
ConfigValue* ConfigSection::Find(const char* key) const
{
    for (const Key& entry : m_keys)
        if (SameKey(entry.name, key))
            return entry.value.get();
    return nullptr;
}

ConfigValue* ConfigSection::FindOrCreate(const char* key)
{
    if (ConfigValue* value = Find(key))
        return value;
    // The value lives in its own allocation, so a pointer to it stays valid when m_keys grows. The
    // key keeps the spelling it was first given.
    m_keys.push_back({key, std::make_unique<ConfigValue>()});
    return m_keys.back().value.get();
}

// ---- ConfigStore ----

ConfigStore::~ConfigStore() = default;

// A plain store lives in memory only: it counts as loaded from the start, and its Save and Load
// answer 0. ConfigFile supplies the versions that use a file.
int ConfigStore::IsLoaded()
{
    return 1;
}

int ConfigStore::Save()
{
    return 0;
}

int ConfigStore::Load()
{
    return 0;
}

ConfigSection* ConfigStore::Find(const char* section, uint32_t occurrence) const
{
    if (section == nullptr)
        return nullptr;
    for (const Section& entry : m_sections)
        if (entry.occurrence == occurrence && entry.name == section)
            return entry.keys.get();
    return nullptr;
}

// Adds a section even when the name exists already. The number is the count of earlier sections of
// that name, so the third one gets 2.
uint32_t ConfigStore::AddSection(const char* name)
{
    if (name == nullptr)
        name = "";
    uint32_t occurrence = 0;
    for (const Section& entry : m_sections)
        if (entry.name == name)
            ++occurrence;
    m_sections.push_back({name, occurrence, std::make_unique<ConfigSection>()});
    m_modified = true;
    return occurrence;
}

// The common path of all setters: finds or makes the section and the key, applies the flags and
// marks the store modified, even if the value turns out the same. A null section or key gives
// null, and the setters then do nothing.
ConfigValue* ConfigStore::KeyForWrite(const char* section, uint32_t occurrence, const char* key, int32_t flags)
{
    if (section == nullptr || key == nullptr)
        return nullptr;
    ConfigSection* keys = Find(section, occurrence);
    // The new section takes the next number for its name, which need not be the one asked for, so
    // the lookup uses the number AddSection returned.
    if (keys == nullptr)
        keys = Find(section, AddSection(section));
    // Has to be asked before FindOrCreate, after which the key is there in any case.
    const bool existed = keys->Find(key) != nullptr;
    ConfigValue* value = keys->FindOrCreate(key);
    // Negative flags mean "keep what the key has"; only a newly made key is then set to 0.
    if (flags >= 0)
        value->SetFlags(static_cast<uint32_t>(flags));
    else if (!existed)
        value->SetFlags(0);
    m_modified = true;
    return value;
}

void ConfigStore::SetString(const char* section, uint32_t occurrence, const char* key, const char* value, int32_t flags)
{
    // Writing a string over an integer key changes its type, so GetInt answers its default from
    // then on.
    if (ConfigValue* entry = KeyForWrite(section, occurrence, key, flags))
        entry->SetString(value);
}

void ConfigStore::SetString(const char* section, const char* key, const char* value, int32_t flags)
{
    SetString(section, 0, key, value, flags);
}

void ConfigStore::SetInt(const char* section, uint32_t occurrence, const char* key, int32_t value, int32_t flags)
{
    // The value is kept as its 32-bit pattern: -1 is stored as 0xFFFFFFFF, and GetInt casts it
    // back to -1.
    if (ConfigValue* entry = KeyForWrite(section, occurrence, key, flags))
        entry->SetInt(static_cast<uint32_t>(value));
}

void ConfigStore::SetInt(const char* section, const char* key, int32_t value, int32_t flags)
{
    SetInt(section, 0, key, value, flags);
}

const char* ConfigStore::GetString(const char* section, uint32_t occurrence, const char* key,
                                   const char* default_value) const
{
    ConfigSection* keys = Find(section, occurrence);
    ConfigValue* value = keys != nullptr && key != nullptr ? keys->Find(key) : nullptr;
    // Nothing is converted between types. An integer key read as a string gives the default, just
    // as a missing key does.
    return value != nullptr && value->IsString() ? value->String() : default_value;
}

const char* ConfigStore::GetString(const char* section, const char* key, const char* default_value) const
{
    return GetString(section, 0, key, default_value);
}

int32_t ConfigStore::GetInt(const char* section, uint32_t occurrence, const char* key, int32_t default_value) const
{
    ConfigSection* keys = Find(section, occurrence);
    ConfigValue* value = keys != nullptr && key != nullptr ? keys->Find(key) : nullptr;
    // A number written in quotes in the file is a string, so it gives the default here.
    return value != nullptr && value->IsInt() ? static_cast<int32_t>(value->Int()) : default_value;
}

int32_t ConfigStore::GetInt(const char* section, const char* key, int32_t default_value) const
{
    return GetInt(section, 0, key, default_value);
}

void ConfigStore::Enumerate(ConfigVisitor& visitor) const
{
    for (const Section& section : m_sections) {
        visitor.VisitSection(section.name.c_str(), section.occurrence);
        for (const ConfigSection::Key& key : section.keys->Keys()) {
            // Without the top bit the flags stay non-negative as an int32_t, so a visitor can pass
            // them to a setter without their being taken for "keep".
            const uint32_t flags = key.value->Flags() & 0x7FFFFFFFu;
            if (key.value->IsInt())
                visitor.VisitInt(key.name.c_str(), key.value->Int(), flags);
            else
                visitor.VisitString(key.name.c_str(), key.value->String(), flags);
        }
    }
}

// ---- ConfigWriter ----

void ConfigWriter::VisitSection(const char* name, uint32_t)
{
    // The occurrence number is not written. Sections are written in list order, and AddSection
    // counts equal names again on loading, which restores the same numbers. Load skips the blank
    // line.
    std::fprintf(m_out, "\n[%s]\n", name);
}

void ConfigWriter::VisitString(const char* key, const char* value, uint32_t)
{
    // The quotes tell Load that this is a string, so a text such as 42 does not come back as an
    // integer.
    std::fprintf(m_out, "%s = \"%s\"\n", key, value);
}

void ConfigWriter::VisitInt(const char* key, uint32_t value, uint32_t flags)
{
    static const char* const s_suffix[] = {"", "Kb", "Mb", "Gb"};
    const uint32_t unit = flags & ConfigFlags::UnitMask;
    // Each unit step is 10 bits. 67108864 with unit 2 is shifted by 20 and shown as 64, giving
    // "64Mb".
    const uint32_t shown = value >> (10 * unit);
    if (flags & ConfigFlags::Hex)
        std::fprintf(m_out, "%s = 0x%x%s\n", key, shown, s_suffix[unit]);
    else
        std::fprintf(m_out, "%s = %d%s\n", key, static_cast<int32_t>(shown), s_suffix[unit]);
}

// ---- ConfigFile ----

ConfigFile::ConfigFile(const char* path) : m_path(path != nullptr ? path : "") {}

int ConfigFile::IsLoaded()
{
    return m_loaded ? 1 : 0;
}

int ConfigFile::Save()
{
    // An answer of 0 thus also means that there was nothing to save.
    if (!IsModified())
        return 0;
    // Through a symbolic link, replace the file it names rather than the link.
    std::error_code error;
    std::filesystem::path target = m_path;
    // The limit ends the loop when links point at each other in a circle.
    for (int links = 0; links < 40 && std::filesystem::is_symlink(target, error); ++links) {
        const std::filesystem::path next = std::filesystem::read_symlink(target, error);
        if (error)
            return 0;
        // A relative link is resolved from the folder that holds the link, not from the current
        // directory.
        target = next.is_absolute() ? next : target.parent_path() / next;
    }
    // The temporary file lies in the target's folder and so on the same file system, which rename
    // needs to replace the old file in one step. mkstemp writes the final name into this string.
    std::string temporary = target.string() + ".XXXXXX";
    const int fd = mkstemp(temporary.data());
    if (fd < 0)
        return 0;
    // The new file takes the old one's permissions, or those a new file would get.
    struct stat old_file;
    if (stat(target.c_str(), &old_file) == 0) {
        // mkstemp creates files that only the owner can open, so without this the settings file
        // would lose its permissions on the first save.
        fchmod(fd, old_file.st_mode & 07777);
    } else {
        // The process mask can be read only by setting it, so it is set to 0 and put back at once.
        // A mask of 022 gives a file mode of 0644.
        const mode_t mask = umask(0);
        umask(mask);
        fchmod(fd, 0666 & ~mask);
    }
    std::FILE* out = fdopen(fd, "w");
    if (out == nullptr) {
        // The descriptor passes to the stream only when fdopen succeeds; after a failure it must
        // be closed here.
        close(fd);
        unlink(temporary.c_str());
        return 0;
    }
    ConfigWriter writer(out);
    Enumerate(writer);
    // The flush empties the stream's buffer, ferror reports any earlier failed fprintf, and fsync
    // forces the data to disk. All this precedes the rename, so the real name does not come to
    // stand for a half-written file.
    bool failed = std::fflush(out) != 0 || std::ferror(out) != 0 || fsync(fileno(out)) != 0;
    // fclose stands first so that it runs even after a failure; the other way round, the stream
    // would stay open.
    failed = std::fclose(out) != 0 || failed;
    if (failed || std::rename(temporary.c_str(), target.c_str()) != 0) {
        unlink(temporary.c_str());
        return 0;
    }
    m_loaded = true;
    SetModified(false);
    return 1;
}

int ConfigFile::Load()
{
    std::FILE* in = std::fopen(m_path.c_str(), "r");
    // A file that cannot be opened leaves the store as it was. Once it is open the answer is 1
    // even if lines were faulty; m_errors and m_first_error_line tell of those.
    if (in == nullptr)
        return 0;
    m_errors = 0;
    m_first_error_line = 0;
    std::string section;
    uint32_t occurrence = 0;
    int line_number = 0;
    char line[MAX_LINE + 1];
    while (std::fgets(line, sizeof line, in) != nullptr) {
        ++line_number;
        const char* p = Skip(line);
        if (*p == '\0')
            continue;

        if (*p == '[') {
            const char* close = std::strchr(p + 1, ']');
            if (close == nullptr) {
                ++m_errors;
                if (m_first_error_line == 0)
                    m_first_error_line = line_number;
                ConsolePrintf("Invalid section name at line %d", line_number);
                // Reading stops here, because the keys that follow would otherwise land in the
                // previous section. Other errors skip only their own line.
                break;
            }
            size_t length = static_cast<size_t>(close - (p + 1));
            if (length > static_cast<size_t>(MAX_SECTION_NAME))
                length = MAX_SECTION_NAME;
            section.assign(p + 1, length);
            // The number is kept for the keys below, so those under a second section of the same
            // name do not go into the first.
            occurrence = AddSection(section.c_str());
            continue;
        }

        const char* name_end = p;
        while (IsKeyChar(*name_end))
            ++name_end;
        const std::string key(p, name_end);
        const char* q = Skip(name_end);
        if (*q != '=') {
            ++m_errors;
            if (m_first_error_line == 0)
                m_first_error_line = line_number;
            ConsolePrintf("missing = at line %d", line_number);
            continue;
        }
        q = Skip(q + 1);

        if (*q == '"') {
            const char* close = std::strchr(q + 1, '"');
            if (close == nullptr) {
                ++m_errors;
                if (m_first_error_line == 0)
                    m_first_error_line = line_number;
                ConsolePrintf("missing \" in string entry at line %d", line_number);
                continue;
            }
            // Whatever follows the closing quote on the line is ignored.
            const std::string value(q + 1, close);
            SetString(section.c_str(), occurrence, key.c_str(), value.c_str(), 0);
        } else if (IsDecimal(*q)) {
            // The flag records how the number was written, so that Save writes it in hexadecimal
            // again.
            uint32_t flags = q[1] == 'x' ? uint32_t{ConfigFlags::Hex} : 0u;
            uint32_t value = 0;
            const char* r = ParseNumber(q, value);
            // Only the first letter of the unit counts, so "64M" and "64Mb" both give 64 << 20 =
            // 67108864. The unit flag lets the writer show 64 again.
            switch (*r) {
            case 'k': case 'K': value <<= 10; flags |= ConfigFlags::Kilo; ++r; break;
            case 'm': case 'M': value <<= 20; flags |= ConfigFlags::Mega; ++r; break;
            case 'g': case 'G': value <<= 30; flags |= ConfigFlags::Giga; ++r; break;
            default: break;
            }
            SetInt(section.c_str(), occurrence, key.c_str(), static_cast<int32_t>(value), static_cast<int32_t>(flags));
        } else if (*q == '-' && IsDecimal(q[1])) {
            // The writer's form of a value at or above 2^31: its two's complement.
            uint64_t magnitude = 0;
            for (const char* r = q + 1; IsDecimal(*r); ++r) {
                magnitude = magnitude * 10 + static_cast<uint64_t>(*r - '0');
                if (magnitude > 0x80000000u)
                    magnitude = 0x80000000u;  // beyond 32 bits: the most negative value
            }
            // Subtracting from zero gives the two's complement: "-2" becomes 0xFFFFFFFE. The
            // clamped 0x80000000 maps to itself, which is -2147483648.
            const uint32_t value = static_cast<uint32_t>(0u - static_cast<uint32_t>(magnitude));
            SetInt(section.c_str(), occurrence, key.c_str(), static_cast<int32_t>(value), 0);
        } else {
            // An unquoted word ends up here, as does a minus sign without a digit right after it.
            ++m_errors;
            if (m_first_error_line == 0)
                m_first_error_line = line_number;
            ConsolePrintf("missing value at line %d", line_number);
        }
    }
    std::fclose(in);
    m_loaded = true;
    // The setters and AddSection marked the store modified while reading. Clearing that keeps Save
    // from rewriting a file whose settings have not changed since.
    SetModified(false);
    return 1;
}
