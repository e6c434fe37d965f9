/*
 * Splits a server address into host and port, keeping `defaultPort` (22) when no port is given.
 * Text in brackets is taken as the host, and an optional ":port" may follow the bracket. Text with
 * exactly one colon is split at that colon. Any other text is the host whole, so a bare IPv6
 * address keeps the default port.
 */
#include "publish/HostAddress.h"

namespace {

std::optional<int> parsePort(const QString& text)
{
    bool ok = false;
    const int port = text.toInt(&ok);
    // toInt accepts a leading '+', so "+22" would parse as 22; the explicit check rejects it.
    if (!ok || port < 1 || port > 65535 || text.startsWith(QLatin1Char('+'))) {
        return std::nullopt;
    }
    return port;
}

} // namespace

std::optional<HostAddress> HostAddress::parse(const QString& text)
{
    const QString trimmed = text.trimmed();
    HostAddress address;
    if (trimmed.startsWith(QLatin1Char('['))) {
        const int close = trimmed.indexOf(QLatin1Char(']'));
        if (close < 0) {
            return std::nullopt;
        }
        // For "[::1]:2222", close is 4, host becomes "::1" and rest is ":2222".
        address.host = trimmed.mid(1, close - 1);
        const QString rest = trimmed.mid(close + 1);
        if (!rest.isEmpty()) {
            if (!rest.startsWith(QLatin1Char(':'))) {
                return std::nullopt;
            }
            const auto port = parsePort(rest.mid(1));
            if (!port) {
                return std::nullopt;
            }
            address.port = *port;
        }
    } else if (trimmed.count(QLatin1Char(':')) == 1) {
        const int colon = trimmed.indexOf(QLatin1Char(':'));
        address.host = trimmed.left(colon);
        const auto port = parsePort(trimmed.mid(colon + 1));
        if (!port) {
            return std::nullopt;
        }
        address.port = *port;
    } else {
        address.host = trimmed;
    }
    // This also rejects "[]" and ":22", whose host parts are empty.
    if (address.host.isEmpty()) {
        return std::nullopt;
    }
    return address;
}
