#pragma once

#include <QString>
#include <libssh/libssh.h>

// Checks the server's host key of a connected session against the user's known_hosts file
// (OpenSSH format, hashed entries included), as OpenSSH's StrictHostKeyChecking=accept-new:
// a known, matching key passes; an unknown host is accepted and recorded, with a debug-log
// line giving the key's SHA256 fingerprint; a changed key throws SshError.
void checkHostKey(ssh_session session, const QString& hostLabel);

// The SHA256 fingerprint of a key, "SHA256:" and unpadded Base64, as OpenSSH shows it.
QString sha256Fingerprint(ssh_key key);
