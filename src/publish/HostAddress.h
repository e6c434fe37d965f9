#pragma once

#include <QString>
#include <optional>

// Where a blog's server listens: its "hostname" field read as "host", "host:port" or
// "[IPv6 address]:port". A bare IPv6 address (several colons, no brackets) is a host.
struct HostAddress
{
    static constexpr int defaultPort = 22;

    QString host;
    int port = defaultPort;

    // Nothing when the port is not a number from 1 to 65535 or the host is empty.
    static std::optional<HostAddress> parse(const QString& text);
};
