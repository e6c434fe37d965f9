#include "publish/PublishTask.h"

#include "platform/DebugLog.h"
#include "platform/Keychain.h"
#include "publish/PublishError.h"
#include "publish/SftpChannel.h"
#include "publish/SshConnection.h"
#include "records/Blog.h"

void publishTask(const BlogPtr& blog, const PublishStep& step)
{
    const QString where = blog->nickname + QStringLiteral(" at ") + blog->hostname;
    try {
        SshConnection connection(blog->hostname);
        // Read only once the connection stands.
        const std::optional<QString> passphrase = Keychain::instance()->read(blog->passphraseAccount());
        connection.authenticate(blog->loginname, blog->privatekeypath, passphrase);
        SftpChannel channel(connection);
        step(blog, channel);
        debugLog(QStringLiteral("publishTask: done"));
        // Channel, then connection, are released here and on every way out.
    } catch (const PublishError&) {
        throw;
    } catch (const Error& e) {
        throw PublishError(e.description(), where);
    } catch (const std::exception& e) {
        throw PublishError(QString::fromLocal8Bit(e.what()), where);
    }
}
