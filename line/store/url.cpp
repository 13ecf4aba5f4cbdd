#include "url.h"

#include "bounds.h"
#include "odbc.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>

namespace deve::store {

namespace {

constexpr const char *kForms = "sqlite:PATH, postgresql://[USER@]HOST[:PORT]/DB or odbc:CONNECTION-STRING";

// The names the drivers are registered under: unixODBC's packages first,
// then the Windows installers'.
const std::vector<std::string> kSqliteDrivers{"SQLite3", "SQLite3 ODBC Driver"};
const std::vector<std::string> kPostgresqlDrivers{"PostgreSQL Unicode", "PostgreSQL Unicode(x64)"};

UrlResult refuse(const std::string &text, const std::string &why) {
    return UrlResult{std::nullopt, "--store '" + shown_store(text) + "': " + why + " (the forms are " + kForms + ")"};
}

// The KEY=VALUE pairs of an ODBC connection string, as ODBC reads them: a
// value in braces may hold ; and a doubled }.
struct Pair {
    std::string key;
    std::string value;  // as written, braces included
    bool has_value = false;
};
std::vector<Pair> connection_pairs(const std::string &text) {
    std::vector<Pair> pairs;
    std::size_t i = 0;
    while (i < text.size()) {
        Pair pair;
        const std::size_t equals = text.find_first_of("=;", i);
        if (equals == std::string::npos || text[equals] == ';') {
            const std::size_t end = equals == std::string::npos ? text.size() : equals;
            pair.key = text.substr(i, end - i);
            pairs.push_back(pair);
            i = end + 1;
            continue;
        }
        pair.key = text.substr(i, equals - i);
        pair.has_value = true;
        std::size_t j = equals + 1;
        if (j < text.size() && text[j] == '{') {
            ++j;
            while (j < text.size()) {
                if (text[j] == '}') {
                    if (j + 1 < text.size() && text[j + 1] == '}') {
                        j += 2;
                        continue;
                    }
                    ++j;
                    break;
                }
                ++j;
            }
        }
        const std::size_t end = std::min(text.find(';', j), text.size());
        pair.value = text.substr(equals + 1, end - equals - 1);
        pairs.push_back(pair);
        i = end + 1;
    }
    return pairs;
}

std::string lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// An ODBC connection string with its password values masked.
std::string masked_connection_string(const std::string &text) {
    std::string shown;
    bool first = true;
    for (const Pair &pair : connection_pairs(text)) {
        std::string key = lower(pair.key);
        key.erase(0, key.find_first_not_of(" \t"));
        key.erase(key.find_last_not_of(" \t") + 1);
        shown += (first ? "" : ";") + pair.key;
        first = false;
        if (!pair.has_value) {
            continue;
        }
        // When in doubt, masked: a key that names a password, and a value
        // that holds one (an unclosed brace runs on over the next pairs).
        const std::string value = lower(pair.value);
        const bool secret = key.find("pwd") != std::string::npos || key.find("password") != std::string::npos ||
                            value.find("pwd") != std::string::npos || value.find("password") != std::string::npos;
        shown += "=" + (secret ? std::string("...") : pair.value);
    }
    return shown;
}

// A URL with the password of its authority (scheme://user:password@host)
// masked.
std::string masked_url(const std::string &text) {
    const std::size_t scheme = text.find("://");
    if (scheme == std::string::npos) {
        return text;
    }
    // The password may itself hold / or @: everything from the first : of
    // the user part to the last @ goes.
    const std::size_t start = scheme + 3;
    const std::size_t at = text.rfind('@');
    if (at == std::string::npos || at < start) {
        return text;
    }
    const std::size_t colon = text.find(':', start);
    if (colon == std::string::npos || colon > at || text.find('/', start) < colon) {
        return text;
    }
    return text.substr(0, colon + 1) + "..." + text.substr(at);
}

// %XX escapes decoded; nothing when one is broken.
std::optional<std::string> decoded(const std::string &text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        if (i + 2 >= text.size() || !std::isxdigit(static_cast<unsigned char>(text[i + 1])) ||
            !std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
            return std::nullopt;
        }
        out += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
        i += 2;
    }
    return out;
}

UrlResult parse_postgresql(const std::string &text, const std::string &rest) {
    StoreUrl url;
    url.backend = Backend::Postgresql;
    const std::size_t slash = rest.find('/');
    if (slash == std::string::npos) {
        return refuse(text, "no database is named after the host (postgresql://HOST/DB)");
    }
    std::string authority = rest.substr(0, slash);
    const std::string database = rest.substr(slash + 1);
    if (database.empty() || database.find_first_of("/?#") != std::string::npos) {
        return refuse(text, "the database name after the host is missing or holds / ? #");
    }
    if (const std::size_t at = authority.rfind('@'); at != std::string::npos) {
        const std::string user = authority.substr(0, at);
        if (user.empty()) {
            return refuse(text, "the user name before @ is empty");
        }
        if (user.find(':') != std::string::npos) {
            return refuse(text, "a password does not go in the URL: set DEVE_STORE_PASSWORD");
        }
        const std::optional<std::string> u = decoded(user);
        if (!u) {
            return refuse(text, "the user name holds a broken %XX escape");
        }
        url.user = *u;
        authority = authority.substr(at + 1);
    }
    std::string port;
    if (!authority.empty() && authority.front() == '[') {
        const std::size_t close = authority.find(']');
        if (close == std::string::npos) {
            return refuse(text, "an IPv6 address is not closed with ]");
        }
        url.host = authority.substr(1, close - 1);
        const std::string after = authority.substr(close + 1);
        if (!after.empty() && after.front() != ':') {
            return refuse(text, "after the IPv6 address only :PORT may follow");
        }
        port = after.empty() ? "" : after.substr(1);
        if (after == ":") {
            port = ":";
        }
    } else if (const std::size_t colon = authority.find(':'); colon != std::string::npos) {
        url.host = authority.substr(0, colon);
        port = authority.substr(colon + 1);
        if (port.empty()) {
            port = ":";
        }
    } else {
        url.host = authority;
    }
    if (url.host.empty()) {
        return refuse(text, "no host is given");
    }
    if (url.host.size() > kHostMaxBytes) {
        return refuse(text, "the host name is longer than " + std::to_string(kHostMaxBytes) + " bytes");
    }
    if (url.user.size() > kUrlPartMaxBytes) {
        return refuse(text, "the user name is longer than " + std::to_string(kUrlPartMaxBytes) + " bytes");
    }
    if (!port.empty()) {
        const bool digits = port.size() <= 5 && std::all_of(port.begin(), port.end(), [](unsigned char c) {
                                return std::isdigit(c) != 0;
                            });
        const int number = digits ? std::stoi(port) : 0;
        if (!digits || number < 1 || number > 65535) {
            return refuse(text, "the port is not a number from 1 to 65535");
        }
        url.port = number;
    }
    const std::optional<std::string> db = decoded(database);
    if (!db || db->empty()) {
        return refuse(text, "the database name holds a broken %XX escape");
    }
    if (db->size() > kUrlPartMaxBytes) {
        return refuse(text, "the database name is longer than " + std::to_string(kUrlPartMaxBytes) + " bytes");
    }
    url.database = *db;
    url.name = "postgresql://" + (url.user.empty() ? std::string() : url.user + "@") + url.host + ":" +
               std::to_string(url.port) + "/" + url.database;
    return UrlResult{url, {}};
}

}  // namespace

std::string excerpt_of(std::string_view text) {
    constexpr std::size_t kShown = 40;
    std::string_view cut = text;
    if (text.size() > kShown + 16) {
        // Cut before a UTF-8 continuation byte, not inside a character.
        std::size_t at = kShown;
        while (at > 0 && (static_cast<unsigned char>(text[at]) & 0xC0u) == 0x80u) {
            --at;
        }
        cut = text.substr(0, at);
    }
    std::string out;
    for (const char c : cut) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7F) {
            std::array<char, 8> escaped{};
            std::snprintf(escaped.data(), escaped.size(), "\\x%02x", u);
            out += escaped.data();
        } else {
            out += c;
        }
    }
    if (cut.size() != text.size()) {
        out += "... (" + std::to_string(text.size()) + " bytes)";
    }
    return out;
}

std::string shown_store(const std::string &text) {
    const std::string masked = lower(text.substr(0, 5)) == "odbc:" ? text.substr(0, 5) + masked_connection_string(text.substr(5))
                                                                  : masked_url(text);
    return excerpt_of(masked);
}

std::optional<std::string> meta_refusal(const std::string &key, const std::string &value) {
    if (key.size() > kMetaKeyMaxBytes) {
        return "the key '" + excerpt_of(key) + "' is longer than " + std::to_string(kMetaKeyMaxBytes) + " bytes";
    }
    const bool column = key == "station" || key == "operator" || key == "serial" || key == "lot";
    const std::size_t most = column ? kMetaColumnMaxBytes : kMetaValueMaxBytes;
    if (value.size() > most) {
        return "the value of " + key + " ('" + excerpt_of(value) + "') is longer than " + std::to_string(most) +
               " bytes";
    }
    if (value.find('\0') != std::string::npos) {
        return "the value of " + key + " holds a NUL character";
    }
    return std::nullopt;
}

UrlResult parse_store_url(const std::string &text) {
    const auto starts = [&text](const char *prefix) { return text.rfind(prefix, 0) == 0; };
    if (text.empty()) {
        return refuse(text, "the URL is empty");
    }
    if (text.size() > kUrlMaxBytes) {
        return refuse(text, "the URL is longer than " + std::to_string(kUrlMaxBytes) + " bytes");
    }
    if (text.find('\0') != std::string::npos) {
        return refuse(text, "the URL holds a NUL character");
    }
    if (starts("sqlite:")) {
        StoreUrl url;
        url.backend = Backend::Sqlite;
        url.path = text.substr(7);
        if (url.path.rfind("//", 0) == 0) {
            url.path = url.path.substr(2);
        }
        if (url.path.empty()) {
            return refuse(text, "no file is named after sqlite:");
        }
        // The SQLite driver reads neither braces nor quotes in a connection
        // string: a ; would end the path and start a key of the driver's
        // own (LoadExt= names a library to load).
        if (url.path.find_first_of(";{}") != std::string::npos) {
            return refuse(text, "a file name for sqlite: may not hold ; { or }");
        }
        url.name = "sqlite:" + url.path;
        return UrlResult{url, {}};
    }
    if (starts("postgresql://") || starts("postgres://")) {
        return parse_postgresql(text, text.substr(text.find("://") + 3));
    }
    if (starts("odbc:")) {
        StoreUrl url;
        url.backend = Backend::Odbc;
        url.connection_string = text.substr(5);
        if (url.connection_string.find('=') == std::string::npos) {
            return refuse(text, "an ODBC connection string of KEY=VALUE pairs follows odbc:");
        }
        // The name never shows a password the string may hold.
        const std::string shown = masked_connection_string(url.connection_string);
        url.name = "odbc:" + shown;
        return UrlResult{url, {}};
    }
    return refuse(text, "it does not start with sqlite:, postgresql:// or odbc:");
}

std::vector<std::string> StoreUrl::connection_strings(const std::string &password, bool create) const {
    std::vector<std::string> out;
    using odbc::connection_value;
    switch (backend) {
    case Backend::Sqlite:
        for (const std::string &driver : kSqliteDrivers) {
            // A writer waits up to 10 s for another station's transaction.
            // The path goes as it is: the driver takes blanks and = in a
            // value, and reads braces as part of the name; ; { } are refused
            // when the URL is read. The journal mode is left as the file has
            // it: store init sets WAL on a database that is ours.
            out.push_back("Driver={" + driver + "};Database=" + path + ";Timeout=10000;SyncPragma=FULL" +
                          (create ? "" : ";NoCreat=1"));
        }
        break;
    case Backend::Postgresql:
        for (const std::string &driver : kPostgresqlDrivers) {
            std::string s = "Driver={" + driver + "};Server=" + connection_value(host) +
                            ";Port=" + std::to_string(port) + ";Database=" + connection_value(database);
            if (!user.empty()) {
                s += ";Uid=" + connection_value(user);
            }
            if (!password.empty()) {
                s += ";Pwd=" + connection_value(password);
            }
            out.push_back(s);
        }
        break;
    case Backend::Odbc:
        out.push_back(connection_string);
        break;
    }
    return out;
}

}  // namespace deve::store
