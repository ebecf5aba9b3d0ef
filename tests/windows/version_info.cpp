// version_info.exe FILE...: a binary's version resource as a Windows host
// reads it (GetFileVersionInfoW, VerQueryValueW), one "NAME=value" line per
// field, so that the release check compares it with the build's version.
#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <string>
#include <vector>

namespace {

std::string Utf8(const std::wstring& text) {
  if (text.empty()) return {};
  const int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr,
                                    0, nullptr, nullptr);
  std::string out(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n,
                      nullptr, nullptr);
  return out;
}

std::wstring Wide(const char* text) {
  const int n = MultiByteToWideChar(CP_ACP, 0, text, -1, nullptr, 0);
  std::wstring out(static_cast<size_t>(n > 0 ? n : 1), L'\0');
  MultiByteToWideChar(CP_ACP, 0, text, -1, out.data(), n);
  out.resize(std::wcslen(out.c_str()));
  return out;
}

std::string Quad(DWORD high, DWORD low) {
  char text[64];
  std::snprintf(text, sizeof(text), "%lu.%lu.%lu.%lu", static_cast<unsigned long>(HIWORD(high)),
                static_cast<unsigned long>(LOWORD(high)), static_cast<unsigned long>(HIWORD(low)),
                static_cast<unsigned long>(LOWORD(low)));
  return text;
}

// False when the file has no readable version resource.
bool Describe(const char* path) {
  const std::wstring file = Wide(path);
  DWORD ignored = 0;
  const DWORD size = GetFileVersionInfoSizeW(file.c_str(), &ignored);
  if (size == 0) {
    std::printf("FILE %s\nERROR no version resource (%lu)\n", path,
                static_cast<unsigned long>(GetLastError()));
    return false;
  }
  std::vector<char> block(size);
  if (!GetFileVersionInfoW(file.c_str(), 0, size, block.data())) {
    std::printf("FILE %s\nERROR GetFileVersionInfoW failed\n", path);
    return false;
  }
  std::printf("FILE %s\n", path);
  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT length = 0;
  if (VerQueryValueW(block.data(), L"\\", reinterpret_cast<void**>(&fixed), &length) &&
      length >= sizeof(VS_FIXEDFILEINFO) && fixed->dwSignature == 0xFEEF04BD) {
    std::printf("FixedFileVersion=%s\n",
                Quad(fixed->dwFileVersionMS, fixed->dwFileVersionLS).c_str());
    std::printf("FixedProductVersion=%s\n",
                Quad(fixed->dwProductVersionMS, fixed->dwProductVersionLS).c_str());
    std::printf("FixedFileType=%s\n", fixed->dwFileType == VFT_APP   ? "app"
                                      : fixed->dwFileType == VFT_DLL ? "dll"
                                                                     : "other");
  }
  struct Translation {
    WORD language;
    WORD codePage;
  };
  Translation* translation = nullptr;
  if (!VerQueryValueW(block.data(), L"\\VarFileInfo\\Translation",
                      reinterpret_cast<void**>(&translation), &length) ||
      length < sizeof(Translation)) {
    std::printf("ERROR no translation\n");
    return false;
  }
  std::printf("Translation=%04x%04x\n", translation->language, translation->codePage);
  for (const wchar_t* name :
       {L"ProductName", L"ProductVersion", L"FileVersion", L"FileDescription", L"LegalCopyright",
        L"CompanyName", L"OriginalFilename", L"InternalName", L"Comments"}) {
    wchar_t key[96];
    std::swprintf(key, 96, L"\\StringFileInfo\\%04x%04x\\%ls", translation->language,
                  translation->codePage, name);
    wchar_t* text = nullptr;
    UINT chars = 0;
    std::wstring value;
    if (VerQueryValueW(block.data(), key, reinterpret_cast<void**>(&text), &chars) &&
        text != nullptr) {
      value.assign(text, wcsnlen(text, chars));
    }
    std::printf("%s=%s\n", Utf8(name).c_str(), Utf8(value).c_str());
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: version_info.exe FILE...\n");
    return 2;
  }
  bool all = true;
  for (int i = 1; i < argc; ++i) all = Describe(argv[i]) && all;
  return all ? 0 : 1;
}
