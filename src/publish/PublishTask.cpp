#include "publish/PublishTask.h"

#include "platform/DebugLog.h"
#include "platform/Keychain.h"
#include "publish/PublishError.h"
#include "publish/SftpChannel.h"
#include "publish/SshConnection.h"
#include "publish/SshError.h"
#include "records/Blog.h"

void publishTask(const BlogPtr& blog, const PublishStep& step)
{
    const QString where = blog->nickname + QStringLiteral(" at ") + blog->hostname;
    try {
        SshConnection connection(blog->hostname);
        try {
            // Read only once the connection stands.
            const std::optional<QString> passphrase = Keychain::instance()->read(blog->passphraseAccount());
            connection.authenticate(blog->loginname, blog->privatekeypath, passphrase);
            SftpChannel channel(connection);
            step(blog, channel);
            debugLog(QStringLiteral("publishTask: done"));
            // Channel, then connection, are released here and on every way out.
        } catch (const Error& e) {
            // A cut connection fails in many places, each with its own words: what cut it
            // (no answer, or the user's cancel) is the error the user needs.
            if (connection.watch().stopped() && !dynamic_cast<const PublishError*>(&e)) {
                const QString stop = connection.watch().failureText();
                throw SshError(e.description().startsWith(stop)
                                   ? e.description()
                                   : stop + QStringLiteral(" (") + e.description() + QLatin1Char(')'));
            }
            throw;
        }
    } catch (const PublishError&) {
        throw;
    } catch (const Error& e) {
        throw PublishError(e.description(), where);
    } catch (const std::exception& e) {
        throw PublishError(QString::fromLocal8Bit(e.what()), where);
    }
}
