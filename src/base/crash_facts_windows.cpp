#include <windows.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <system_error>
#include <vector>

#include <cxxabi.h>
#include <fmt/format.h>

#include "base/crash_facts.h"
#include "base/utf16.h"

namespace vrel {
namespace {

// The functions of one loaded module, from the COFF symbol table its linker left in the file.
// Our programs keep theirs; the system's symbol reader wants a PDB for them (Wine's prefers
// the runtime's few DWARF units), so the table is read here.
class ModuleSymbols {
 public:
  explicit ModuleSymbols(HMODULE module) {
    wchar_t path[MAX_PATH];
    const DWORD length = ::GetModuleFileNameW(module, path, MAX_PATH);
    if (length == 0 || length == MAX_PATH) return;
    const std::u16string_view whole(reinterpret_cast<const char16_t*>(path), length);
    name_ = utf16::toUtf8(whole.substr(whole.find_last_of(u"\\/") + 1));
    const std::filesystem::path file(std::wstring(path, length));
    const auto* base = reinterpret_cast<const std::byte*>(module);
    IMAGE_DOS_HEADER dos;
    std::memcpy(&dos, base, sizeof dos);
    IMAGE_NT_HEADERS nt;
    std::memcpy(&nt, base + dos.e_lfanew, sizeof nt);
    std::vector<IMAGE_SECTION_HEADER> sections(nt.FileHeader.NumberOfSections);
    std::memcpy(sections.data(), base + dos.e_lfanew + offsetof(IMAGE_NT_HEADERS, OptionalHeader) +
                                     nt.FileHeader.SizeOfOptionalHeader,
                sections.size() * sizeof(IMAGE_SECTION_HEADER));
    if (nt.FileHeader.PointerToSymbolTable != 0) read(file, nt.FileHeader, sections);
  }

  const std::string& name() const { return name_; }

  // "function+0xNN" for the function that holds `rva`; empty when none does.
  std::string at(uint32_t rva) const {
    auto after = std::upper_bound(functions_.begin(), functions_.end(), rva,
                                  [](uint32_t r, const Function& f) { return r < f.start; });
    if (after == functions_.begin()) return "";
    const Function& f = *std::prev(after);
    if (rva >= f.sectionEnd) return "";
    return fmt::format("{}+{:#x}", readable(f.name), rva - f.start);
  }

 private:
  struct Function {
    uint32_t start;
    uint32_t sectionEnd;
    std::string name;
  };

  void read(const std::filesystem::path& file, const IMAGE_FILE_HEADER& header,
            const std::vector<IMAGE_SECTION_HEADER>& sections) {
    // Sizes the file cannot hold are not allocated: a failure here would cost the report.
    std::error_code error;
    const uint64_t fileBytes = std::filesystem::file_size(file, error);
    const uint64_t tableBytes = uint64_t{header.NumberOfSymbols} * IMAGE_SIZEOF_SYMBOL;
    if (error || header.PointerToSymbolTable > fileBytes || tableBytes > fileBytes - header.PointerToSymbolTable) return;
    const uint64_t stringsRoom = fileBytes - header.PointerToSymbolTable - tableBytes;
    std::ifstream in(file, std::ios::binary);
    in.seekg(header.PointerToSymbolTable);
    std::vector<char> table(static_cast<size_t>(tableBytes));
    uint32_t stringsSize = 0;
    if (!in.read(table.data(), static_cast<std::streamsize>(table.size())) ||
        !in.read(reinterpret_cast<char*>(&stringsSize), sizeof stringsSize) || stringsSize < 4 ||
        stringsSize > stringsRoom) {
      return;
    }
    std::string strings(stringsSize, '\0');  // its offsets count its own size field
    if (!in.read(strings.data() + 4, stringsSize - 4)) return;
    for (size_t i = 0; i < header.NumberOfSymbols; ++i) {
      IMAGE_SYMBOL symbol;
      std::memcpy(&symbol, table.data() + i * IMAGE_SIZEOF_SYMBOL, IMAGE_SIZEOF_SYMBOL);
      const size_t auxiliary = symbol.NumberOfAuxSymbols;
      const bool function = (symbol.Type & 0x30) == (IMAGE_SYM_DTYPE_FUNCTION << 4);
      if (function && symbol.SectionNumber > 0 && static_cast<size_t>(symbol.SectionNumber) <= sections.size()) {
        const IMAGE_SECTION_HEADER& section = sections[static_cast<size_t>(symbol.SectionNumber) - 1];
        std::string name;
        if (symbol.N.Name.Short != 0) {
          name.assign(reinterpret_cast<const char*>(symbol.N.ShortName), strnlen(reinterpret_cast<const char*>(symbol.N.ShortName), 8));
        } else if (symbol.N.Name.Long < strings.size()) {
          name = strings.c_str() + symbol.N.Name.Long;
        }
        functions_.push_back({section.VirtualAddress + symbol.Value, section.VirtualAddress + section.Misc.VirtualSize,
                              std::move(name)});
      }
      i += auxiliary;
    }
    std::sort(functions_.begin(), functions_.end(), [](const Function& a, const Function& b) { return a.start < b.start; });
  }

  // The compiler's C++ names, as a person reads them.
  static std::string readable(const std::string& name) {
    int status = 0;
    std::unique_ptr<char, decltype(&std::free)> plain(abi::__cxa_demangle(name.c_str(), nullptr, nullptr, &status),
                                                      &std::free);
    return status == 0 && plain ? plain.get() : name;
  }

  std::string name_ = "?";
  std::vector<Function> functions_;  // by start
};

}  // namespace

// Each frame as "module!function+0xNN" where the module's symbol table names it, else as
// "module+0xNN" from the module's base.
std::string currentStackTrace() {
  void* frames[64];
  const USHORT count = ::RtlCaptureStackBackTrace(0, 64, frames, nullptr);
  std::map<HMODULE, ModuleSymbols> modules;
  std::string text;
  for (USHORT i = 0; i < count && frames[i] != nullptr; ++i) {
    HMODULE module = nullptr;
    if (!::GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                              static_cast<LPCWSTR>(frames[i]), &module)) {
      text += fmt::format("{}\r\n", frames[i]);
      continue;
    }
    const ModuleSymbols& symbols = modules.try_emplace(module, module).first->second;
    const auto rva = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(frames[i]) - reinterpret_cast<uintptr_t>(module));
    const std::string function = symbols.at(rva);
    text += function.empty() ? fmt::format("{}+{:#x}\r\n", symbols.name(), rva)
                             : fmt::format("{}!{}\r\n", symbols.name(), function);
  }
  return text;
}

}  // namespace vrel
