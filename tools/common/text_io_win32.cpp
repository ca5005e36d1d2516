#include "tools/common/text_io.h"

#include <windows.h>

#include <shellapi.h>

#include <iostream>
#include <optional>
#include <streambuf>

static std::string Utf8Of(const wchar_t* text)
{
    const int length = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    std::string utf8(static_cast<std::size_t>(length > 0 ? length : 1), '\0');
    if (length > 0)
        WideCharToMultiByte(CP_UTF8, 0, text, -1, &utf8[0], length, nullptr, nullptr);
    utf8.pop_back();  // the terminating NUL
    return utf8;
}

std::wstring WideText(const std::string& utf8)
{
    const int count = static_cast<int>(utf8.size());
    const int length = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), count, nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    if (length > 0)
        MultiByteToWideChar(CP_UTF8, 0, utf8.data(), count, &wide[0], length);
    return wide;
}

std::vector<std::string> ToolArguments(int argc, char** argv)
{
    int count = 0;
    wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
    if (wide == nullptr)
        return std::vector<std::string>(argv + 1, argv + argc);
    std::vector<std::string> arguments;
    for (int i = 1; i < count; ++i)
        arguments.push_back(Utf8Of(wide[i]));
    LocalFree(wide);
    return arguments;
}

namespace {

// The length of the text at the start of bytes whose UTF-8 sequences are complete:
// all of it but a sequence cut at the end, whose further bytes are still to come.
std::size_t CompleteLength(const char* bytes, std::size_t size)
{
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
    std::size_t lead = size;  // one past the last byte that is not a continuation byte
    while (lead > 0 && size - lead < 3 && (byte(lead - 1) & 0xC0) == 0x80)
        --lead;
    if (lead == 0)
        return size;
    const std::size_t needed = byte(lead - 1) >= 0xF0 ? 4 : byte(lead - 1) >= 0xE0 ? 3 : byte(lead - 1) >= 0xC0 ? 2 : 1;
    return needed > size - (lead - 1) ? lead - 1 : size;
}

// A stream buffer that writes UTF-8 text to a console as UTF-16.
class ConsoleBuffer : public std::streambuf {
public:
    explicit ConsoleBuffer(HANDLE console) : console_(console) { setp(buffer_, buffer_ + sizeof buffer_); }

protected:
    int_type overflow(int_type c) override
    {
        if (sync() != 0)
            return traits_type::eof();
        if (traits_type::eq_int_type(c, traits_type::eof()))
            return traits_type::not_eof(c);
        *pptr() = traits_type::to_char_type(c);
        pbump(1);
        return c;
    }

    int sync() override
    {
        const auto size = static_cast<std::size_t>(pptr() - pbase());
        const std::size_t complete = CompleteLength(pbase(), size);
        if (complete > 0 && !WriteText(pbase(), complete))
            return -1;
        std::copy(pbase() + complete, pptr(), buffer_);
        setp(buffer_, buffer_ + sizeof buffer_);
        pbump(static_cast<int>(size - complete));
        return 0;
    }

private:
    bool WriteText(const char* bytes, std::size_t size)
    {
        const std::wstring wide = WideText(std::string(bytes, size));
        for (std::size_t at = 0; at < wide.size();) {
            DWORD written = 0;
            if (!WriteConsoleW(console_, wide.data() + at, static_cast<DWORD>(wide.size() - at), &written, nullptr) ||
                written == 0)
                return false;
            at += written;
        }
        return true;
    }

    HANDLE console_;
    char buffer_[4096];
};

// A standard stream that writes through a ConsoleBuffer while connected; its own
// buffer again when the program ends.
class ConsoleStream {
public:
    ConsoleStream(std::ostream& stream, HANDLE console)
        : stream_(stream), buffer_(console), own_(stream.rdbuf(&buffer_))
    {
    }
    ~ConsoleStream()
    {
        stream_.flush();
        stream_.rdbuf(own_);
    }
    ConsoleStream(const ConsoleStream&) = delete;
    ConsoleStream& operator=(const ConsoleStream&) = delete;

private:
    std::ostream& stream_;
    ConsoleBuffer buffer_;
    std::streambuf* own_;
};

// The standard streams that go to a console.
struct ConsoleStreams {
    std::optional<ConsoleStream> Out;
    std::optional<ConsoleStream> Err;
};
ConsoleStreams Connected;

bool IsConsole(HANDLE handle)
{
    DWORD mode = 0;
    return handle != INVALID_HANDLE_VALUE && handle != nullptr && GetConsoleMode(handle, &mode);
}

}  // namespace

void ConnectStandardStreams()
{
    if (const HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE); IsConsole(out))
        Connected.Out.emplace(std::cout, out);
    if (const HANDLE err = GetStdHandle(STD_ERROR_HANDLE); IsConsole(err))
        Connected.Err.emplace(std::cerr, err);
}
