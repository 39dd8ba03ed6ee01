/*
 * Turns a format string and its arguments into one redacted line and delivers it to one
 * destination. Logger::write calls render, which copies literal text, has parseSpecifier read each
 * specifier, and lets formatted show the argument as itself, as <private> or as a salted hash. The
 * finished record goes to the redirected sink if one is set, else to the systemd journal, else to
 * standard error. Rendering happens before sinkMutex is taken; the lock then covers both the
 * choice of destination and the delivery, so records come out one at a time.
 */
#include "platform/log/Logger.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <syslog.h>
#include <systemd/sd-journal.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <string>

namespace tovrin::platform::log {

namespace {

// OpenSSL is set up, its configuration included, as the process starts, before any worker
// thread: a thread started before that frees nothing of OpenSSL's per-thread state when it ends,
// so each worker that had used OpenSSL (a hashed log value, a signature) left its state behind.
[[maybe_unused]] const bool openSSLSetUp = OPENSSL_init_crypto(OPENSSL_INIT_LOAD_CONFIG, nullptr) == 1;

enum class Privacy { unspecified, publicValue, privateValue, hashed };

struct Specifier {
    Privacy privacy = Privacy::unspecified;
    char conversion = 's';
    std::size_t length = 0;  // characters of the format the specifier spans
};

// Parses the specifier that starts at format[0] == '%'; length 0 when it is not one.
Specifier parseSpecifier(std::string_view format)
{
    Specifier specifier;
    std::size_t at = 1;
    if (at < format.size() && format[at] == '{') {
        auto close = format.find('}', at);
        if (close == std::string_view::npos)
            return {};
        std::string_view attributes = format.substr(at + 1, close - at - 1);
        // The order decides when several words appear: "%{private,mask.hash}s" must give a hash,
        // and private wins over public. Attributes with none of these words leave the privacy
        // unspecified.
        if (attributes.find("mask.hash") != std::string_view::npos)
            specifier.privacy = Privacy::hashed;
        else if (attributes.find("private") != std::string_view::npos)
            specifier.privacy = Privacy::privateValue;
        else if (attributes.find("public") != std::string_view::npos)
            specifier.privacy = Privacy::publicValue;
        at = close + 1;
    }
    // Flags, width, precision and length modifiers are skipped, not applied. In "%{public}ld" the
    // brace closes at index 8, 'l' at 9 is skipped, 'd' at 10 is the conversion, and the length is
    // 11.
    while (at < format.size() && std::string_view("0123456789.-+ #lhqjzt").find(format[at]) != std::string_view::npos)
        ++at;
    if (at >= format.size() || std::string_view("sdiuxXfFeEgGc@p").find(format[at]) == std::string_view::npos)
        return {};
    specifier.conversion = format[at];
    specifier.length = at + 1;
    return specifier;
}

std::string base64(const unsigned char* bytes, int count)
{
    // Four characters for each group of three bytes begun: 16 bytes give 4 * 6 = 24.
    // EVP_EncodeBlock also writes a terminating NUL, which lands on the string's own terminator.
    std::string encoded(4 * ((count + 2) / 3), '\0');
    EVP_EncodeBlock(reinterpret_cast<unsigned char*>(encoded.data()), bytes, count);
    return encoded;
}

// A salted hash lets records about the same subject be matched within one run of the
// application without revealing the subject.
std::string maskedHash(const std::string& text)
{
    // Drawn on first use. Rendering runs outside sinkMutex, so several threads may arrive here
    // together; a static local is still initialized once, and equal texts keep equal hashes.
    static const std::array<unsigned char, 16> salt = [] {
        std::array<unsigned char, 16> bytes{};
        RAND_bytes(bytes.data(), int(bytes.size()));
        return bytes;
    }();
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned int digestLength = 0;
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    EVP_DigestInit_ex(context, EVP_sha256(), nullptr);
    EVP_DigestUpdate(context, salt.data(), salt.size());
    EVP_DigestUpdate(context, text.data(), text.size());
    EVP_DigestFinal_ex(context, digest.data(), &digestLength);
    EVP_MD_CTX_free(context);
    // Half of the 32-byte SHA-256 digest is shown, as 24 base64 characters.
    return "<mask.hash: '" + base64(digest.data(), 16) + "'>";
}

// The stored type picks the rendering, and the conversion matters only for integers in
// hexadecimal. So "%d" with a text prints the text, and 2.5 prints as "2.500000" whatever its
// precision.
std::string plain(const Argument& argument, char conversion)
{
    return std::visit(
        [conversion](const auto& value) -> std::string {
            using Value = std::decay_t<decltype(value)>;
            if constexpr (std::is_same_v<Value, std::string>)
                return value;
            else if constexpr (std::is_same_v<Value, double>)
                return std::to_string(value);
            else if (conversion == 'x' || conversion == 'X') {
                char buffer[32];
                // A negative integer shows as its 64-bit two's complement: -1 gives sixteen f
                // digits, which the buffer holds.
                std::snprintf(buffer, sizeof buffer, conversion == 'x' ? "%llx" : "%llX",
                              static_cast<unsigned long long>(value));
                return buffer;
            } else
                return std::to_string(value);
        },
        argument.value());
}

std::string formatted(const Argument& argument, const Specifier& specifier)
{
    bool isText = std::holds_alternative<std::string>(argument.value());
    Privacy privacy = specifier.privacy;
    if (privacy == Privacy::unspecified)
        privacy = isText ? Privacy::privateValue : Privacy::publicValue;
    switch (privacy) {
    case Privacy::publicValue:
    case Privacy::unspecified:
        return plain(argument, specifier.conversion);
    case Privacy::privateValue:
        return "<private>";
    case Privacy::hashed:
        // The printed form is hashed, so 255 hashes as "ff" under x but as "255" under d; records
        // match only when their conversions agree.
        return maskedHash(plain(argument, specifier.conversion));
    }
    // Reached only by a value outside the enum, which is then withheld.
    return "<private>";
}

int priority(Level level)
{
    switch (level) {
    case Level::debug: return LOG_DEBUG;
    case Level::info: return LOG_INFO;
    case Level::notice: return LOG_NOTICE;
    case Level::error: return LOG_ERR;
    case Level::fault: return LOG_CRIT;
    }
    return LOG_NOTICE;
}

const char* levelName(Level level)
{
    switch (level) {
    case Level::debug: return "Debug";
    case Level::info: return "Info";
    case Level::notice: return "Default";
    case Level::error: return "Error";
    case Level::fault: return "Fault";
    }
    return "Default";
}

// Checked for the first record that needs it and kept for the life of the process: a journal
// socket that appears or goes away later does not change the route.
bool journalPresent()
{
    static const bool present = access("/run/systemd/journal/socket", W_OK) == 0;
    return present;
}

void toJournal(const Record& record)
{
    // The message is passed through "%s" so that a '%' in it is not read as a format. The argument
    // list must end with the null pointer.
    sd_journal_send("MESSAGE=%s", record.message.c_str(), "PRIORITY=%d", priority(record.level),
                    "TOVRIN_SUBSYSTEM=%s", record.subsystem.c_str(), "TOVRIN_CATEGORY=%s",
                    record.category.c_str(), "SYSLOG_IDENTIFIER=tovrin", nullptr);
}

void toStandardError(const Record& record)
{
    auto now = std::chrono::system_clock::now();
    std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    std::tm local{};
    localtime_r(&seconds, &local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &local);
    std::fprintf(stderr, "%s tovrin[%d] <%s> [%s:%s] %s\n", stamp, int(getpid()), levelName(record.level),
                 record.subsystem.c_str(), record.category.c_str(), record.message.c_str());
}

// Guards redirectedSink and is held while a sink runs. It is not recursive, so a sink must neither
// log nor call redirect().
std::mutex sinkMutex;
std::function<void(const Record&)> redirectedSink;

}

std::string render(std::string_view format, std::initializer_list<Argument> arguments)
{
    std::string message;
    auto next = arguments.begin();
    for (std::size_t at = 0; at < format.size();) {
        if (format[at] != '%') {
            message += format[at++];
            continue;
        }
        // Handled before parsing, because parseSpecifier rejects "%%" and both signs would then be
        // printed.
        if (at + 1 < format.size() && format[at + 1] == '%') {
            message += '%';
            at += 2;
            continue;
        }
        Specifier specifier = parseSpecifier(format.substr(at));
        // A '%' that starts no specifier is printed as it is, so "50%" survives. "5% done" does
        // not: "% d" parses as a specifier and takes an argument, so a literal sign is best
        // written "%%".
        if (specifier.length == 0) {
            message += format[at++];
            continue;
        }
        // Arguments are used up in order. Missing ones show as <missing>, and surplus ones are
        // ignored.
        message += next != arguments.end() ? formatted(*next++, specifier) : "<missing>";
        at += specifier.length;
    }
    return message;
}

Logger::Logger(std::string subsystem, std::string category)
    : subsystem_(std::move(subsystem)), category_(std::move(category))
{
}

void Logger::write(Level level, std::string_view format, std::initializer_list<Argument> arguments) const
{
    Record record{level, subsystem_, category_, render(format, arguments)};
    std::lock_guard lock(sinkMutex);
    if (redirectedSink)
        redirectedSink(record);
    else if (journalPresent())
        toJournal(record);
    else
        toStandardError(record);
}

// Waits for a record being delivered, so once this returns the previous sink is not called again.
void redirect(std::function<void(const Record&)> sink)
{
    std::lock_guard lock(sinkMutex);
    redirectedSink = std::move(sink);
}

}
