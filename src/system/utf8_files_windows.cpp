// UTF-8 names through Windows' wide-character interface.
#include "system/utf8_files.h"

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

#include <cerrno>

namespace species_scores {

namespace {

std::wstring wide(const std::string& text)
{
    // MultiByteToWideChar reports a length of zero as an error, so empty text is answered before
    // it is called.
    if (text.empty())
        return std::wstring();
    // The first call only measures. With an explicit length no terminating NUL is counted, so the
    // string is exactly as long as the text; a failed measurement gives an empty name.
    const int size = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring out(static_cast<std::size_t>(size > 0 ? size : 0), L'\0');
    if (size > 0)
        ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size);
    return out;
}

// Drops each b wherever it stands and puts one at the end, so "w+" and "wb+" both become "w+b".
std::wstring binary_mode_of(const char* mode)
{
    std::wstring out;
    for (const char* c = mode; *c != '\0'; ++c)
        if (*c != 'b')
            out += static_cast<wchar_t>(*c);
    return out + L'b';
}

} // namespace

std::filesystem::path path_of(const std::string& utf8_name) { return std::filesystem::path(wide(utf8_name)); }

std::FILE* open_file(const std::string& utf8_name, const char* mode)
{
    return ::_wfopen(wide(utf8_name).c_str(), binary_mode_of(mode).c_str());
}

std::FILE* create_new_file(const std::string& utf8_name)
{
    const int fd = ::_wopen(wide(utf8_name).c_str(), _O_CREAT | _O_EXCL | _O_RDWR | _O_BINARY, _S_IREAD | _S_IWRITE);
    if (fd < 0)
        return nullptr;
    std::FILE* stream = ::_fdopen(fd, "w+b");
    // The stream owns the descriptor only once _fdopen succeeds; until then it must be closed
    // here.
    if (stream == nullptr)
        ::_close(fd);
    return stream;
}

std::FILE* open_temporary_file()
{
    // The C run-time's tmpfile() writes to the root of the drive, where a
    // user may not: the user's temporary folder instead.
    wchar_t folder[MAX_PATH + 1];
    wchar_t name[MAX_PATH + 1];
    // With 0 as its number, GetTempFileNameW picks an unused name and creates the file, which
    // reserves the name until it is opened below.
    if (::GetTempPathW(MAX_PATH + 1, folder) == 0 || ::GetTempFileNameW(folder, L"sps", 0, name) == 0)
        return nullptr;
    // D deletes the file when it is closed; T asks the system to keep it in memory where it can.
    return ::_wfopen(name, L"w+bTD");
}

void use_binary_mode(std::FILE* stream) { ::_setmode(::_fileno(stream), _O_BINARY); }

std::vector<std::string> utf8_arguments(int argc, char** argv)
{
    int count = 0;
    wchar_t** wide_args = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    // If Windows splits the command line into a different number of arguments than main received,
    // the two lists cannot be matched, and argv is used as it stands.
    if (wide_args == nullptr || count != argc) {
        if (wide_args != nullptr)
            ::LocalFree(wide_args);
        return std::vector<std::string>(argv, argv + argc);
    }
    std::vector<std::string> args;
    for (int i = 0; i < count; ++i) {
        const int size = ::WideCharToMultiByte(CP_UTF8, 0, wide_args[i], -1, nullptr, 0, nullptr, nullptr);
        // A length of -1 makes the size count the NUL: an argument of two bytes measures 3 and is
        // cut to 2 below. A failed conversion gets one character, so that the same cut leaves an
        // empty string.
        std::string arg(static_cast<std::size_t>(size > 0 ? size : 1), '\0');
        if (size > 0)
            ::WideCharToMultiByte(CP_UTF8, 0, wide_args[i], -1, arg.data(), size, nullptr, nullptr);
        arg.resize(arg.size() - 1); // the terminating NUL
        args.push_back(std::move(arg));
    }
    ::LocalFree(wide_args);
    return args;
}

} // namespace species_scores
