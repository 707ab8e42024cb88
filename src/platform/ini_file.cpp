#include "platform/ini_file.h"

#include <strings.h>
#include <sys/stat.h>
#include <time.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/debug_log.h"
#include "platform/file_util.h"

namespace platform {
namespace {

std::string_view Trim(std::string_view text) {
  const char* blanks = " \t\r";
  auto first = text.find_first_not_of(blanks);
  if (first == std::string_view::npos)
    return {};
  auto last = text.find_last_not_of(blanks);
  return text.substr(first, last - first + 1);
}

bool SameName(std::string_view a, std::string_view b) {
  return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

std::vector<std::string> SplitLines(const std::string& document) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < document.size()) {
    auto end = document.find('\n', start);
    if (end == std::string::npos)
      end = document.size();
    lines.emplace_back(document, start, end - start);
    start = end + 1;
  }
  return lines;
}

// "[name]" → name; anything else → nullopt.
bool SectionOf(std::string_view line, std::string_view* name) {
  line = Trim(line);
  if (line.size() < 2 || line.front() != '[')
    return false;
  auto close = line.find(']');
  if (close == std::string_view::npos)
    return false;
  *name = Trim(line.substr(1, close - 1));
  return true;
}

bool KeyOf(std::string_view line, std::string_view* key, std::string_view* value) {
  auto equals = line.find('=');
  if (equals == std::string_view::npos)
    return false;
  *key = Trim(line.substr(0, equals));
  *value = Trim(line.substr(equals + 1));
  return !key->empty() && key->front() != ';';
}

bool UsableName(const std::string& name, bool isKey) {
  if (Trim(name).size() != name.size() || name.empty())
    return false;
  for (char c : name) {
    if (c == '\n' || c == '\r' || c == '\0' || c == ']' || (isKey && c == '='))
      return false;
  }
  return name.front() != '[' && name.front() != ';';
}

std::string SingleLine(const std::string& value) {
  std::string line = value;
  for (char& c : line) {
    if (c == '\n' || c == '\r' || c == '\0')
      c = ' ';
  }
  return std::string(Trim(TruncateUtf8(line, kMaxProfileValueChars)));
}

}  // namespace

std::string TruncateUtf8(const std::string& text, std::size_t maxChars) {
  std::size_t chars = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
      if (chars == maxChars)
        return text.substr(0, i);
      ++chars;
    }
  }
  return text;
}

namespace {

// Every value of a document by section and key (both in lower case): the first line
// for a key wins, also across sections of the same name.
class ParsedProfile {
 public:
  explicit ParsedProfile(const std::string& document) {
    // Lines before the first section belong to none.
    std::optional<std::string> section;
    for (const auto& line : SplitLines(document)) {
      std::string_view name, key, value;
      if (SectionOf(line, &name)) {
        section = Lower(name);
      } else if (section && KeyOf(line, &key, &value)) {
        values_.try_emplace({*section, Lower(key)},
                            TruncateUtf8(std::string(value), kMaxProfileValueChars));
      }
    }
  }

  const std::string* Find(const std::string& section, const std::string& key) const {
    auto found = values_.find({Lower(section), Lower(key)});
    return found == values_.end() ? nullptr : &found->second;
  }

 private:
  // ASCII letters only, as the names are compared.
  static std::string Lower(std::string_view text) {
    std::string lower(text);
    for (char& c : lower) {
      if (c >= 'A' && c <= 'Z')
        c = static_cast<char>(c - 'A' + 'a');
    }
    return lower;
  }

  std::map<std::pair<std::string, std::string>, std::string> values_;
};

// The last version of each file parsed by this process, shared by every thread.
class ProfileCache {
 public:
  // The value, or nullopt when the file is missing, unreadable or too large, or has no
  // such key.
  std::optional<std::string> Find(const std::string& path,
                                  const std::string& section,
                                  const std::string& key) {
    std::optional<FileVersion> version = VersionOfFile(path);
    std::lock_guard guard(lock_);
    if (!version) {
      files_.erase(path);
      return std::nullopt;
    }
    auto cached = files_.find(path);
    if (cached == files_.end() || !cached->second.settled || cached->second.version != *version) {
      FileVersion read;
      std::optional<std::string> document = ReadSmallFile(path, kMaxProfileFileBytes, &read);
      if (!document) {
        files_.erase(path);
        return std::nullopt;
      }
      cached =
          files_.insert_or_assign(path, Entry{read, Settled(read), ParsedProfile(*document)}).first;
    }
    const std::string* value = cached->second.profile.Find(section, key);
    return value ? std::optional<std::string>(*value) : std::nullopt;
  }

 private:
  struct Entry {
    FileVersion version;
    bool settled;
    ParsedProfile profile;
  };

  // File times advance in clock ticks of a few milliseconds, and a replaced file's inode
  // number may come back at once: a file changed again within the same tick, to the same
  // size, could look like the version parsed before. A version is trusted only once it
  // was read well after its last change; until then every read reads the file again.
  static bool Settled(const FileVersion& version) {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    const std::int64_t nowNs = static_cast<std::int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
    return nowNs - std::max(version.changedNs, version.modifiedNs) > 100'000'000;
  }
  std::mutex lock_;
  std::map<std::string, Entry> files_;
};

ProfileCache& Cache() {
  static ProfileCache cache;
  return cache;
}

}  // namespace

std::string GetProfileValue(const std::string& document,
                            const std::string& section,
                            const std::string& key,
                            const std::string& defaultValue) {
  const ParsedProfile profile(document);
  const std::string* value = profile.Find(section, key);
  return value ? *value : defaultValue;
}

bool SetProfileValue(std::string& document,
                     const std::string& section,
                     const std::string& key,
                     const std::string& value) {
  if (!UsableName(section, false) || !UsableName(key, true))
    return false;
  std::string newLine = key + "=" + SingleLine(value);
  auto lines = SplitLines(document);
  bool inSection = false;
  std::ptrdiff_t sectionEnd = -1;  // index after the last line of the section
  for (std::size_t i = 0; i < lines.size(); ++i) {
    std::string_view name, lineKey, lineValue;
    if (SectionOf(lines[i], &name)) {
      if (inSection)
        break;
      inSection = SameName(name, section);
      if (inSection)
        sectionEnd = static_cast<std::ptrdiff_t>(i + 1);
    } else if (inSection) {
      if (KeyOf(lines[i], &lineKey, &lineValue) && SameName(lineKey, key)) {
        lines[i] = newLine;
        sectionEnd = -2;
        break;
      }
      if (!Trim(lines[i]).empty())
        sectionEnd = static_cast<std::ptrdiff_t>(i + 1);
    }
  }
  if (sectionEnd >= 0) {
    lines.insert(lines.begin() + sectionEnd, newLine);
  } else if (sectionEnd == -1) {
    lines.push_back("[" + section + "]");
    lines.push_back(newLine);
  }
  document.clear();
  for (const auto& line : lines)
    document += line + "\n";
  return true;
}

std::string ReadProfileString(const std::string& path,
                              const std::string& section,
                              const std::string& key,
                              const std::string& defaultValue) {
  // Writers replace the file by rename, so a read sees one whole version or the other.
  return Cache().Find(path, section, key).value_or(defaultValue);
}

bool WriteProfileString(const std::string& path,
                        const std::string& section,
                        const std::string& key,
                        const std::string& value) {
  FileLock lock(path + ".lock", FileLock::Wait::kBlock);
  if (!lock.locked())
    return false;
  std::optional<std::string> current = ReadSmallFile(path, kMaxProfileFileBytes);
  struct stat info {};
  if (!current && stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode)) {
    // A settings file that is there but cannot be read (no permission, a read error, too
    // large to be one the program wrote) would be replaced by one holding only this key:
    // it is kept and nothing is written.
    DebugLog("platform", "%s cannot be read: not replaced", path.c_str());
    return false;
  }
  std::string document = current.value_or("");
  if (!SetProfileValue(document, section, key, value))
    return false;
  // Never a file that the next read would take for a foreign one.
  if (document.size() > kMaxProfileFileBytes) {
    DebugLog("platform", "%s would grow past %zu bytes: not written", path.c_str(),
             kMaxProfileFileBytes);
    return false;
  }
  return WriteFileAtomically(path, document);
}

}  // namespace platform
