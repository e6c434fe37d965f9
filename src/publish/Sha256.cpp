/*
 * Computes SHA-256 digests with OpenSSL: the algorithm is fetched once per process and each thread
 * keeps its own digest context. digest feeds up to three views in order, and throws when the
 * algorithm or any OpenSSL step fails; hex hashes one view and hex-encodes it.
 */
#include "publish/Sha256.h"

#include <openssl/evp.h>

#include <stdexcept>

namespace {

// Fetched once: looking the algorithm up on every call costs more than hashing a short text.
const EVP_MD* algorithm()
{
    static EVP_MD* md = EVP_MD_fetch(nullptr, "SHA256", nullptr);
    return md;
}

struct Context
{
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    ~Context() { EVP_MD_CTX_free(ctx); }
};

} // namespace

namespace Sha256 {

QByteArray digest(QByteArrayView first, QByteArrayView second, QByteArrayView third)
{
    // One context per thread, freed by Context's destructor at thread exit; EVP_DigestInit_ex2
    // resets it, so each call starts fresh.
    thread_local Context context;
    QByteArray out(32, Qt::Uninitialized);
    unsigned int length = 0;
    if (algorithm() == nullptr || context.ctx == nullptr || !EVP_DigestInit_ex2(context.ctx, algorithm(), nullptr) ||
        !EVP_DigestUpdate(context.ctx, first.data(), static_cast<size_t>(first.size())) ||
        !EVP_DigestUpdate(context.ctx, second.data(), static_cast<size_t>(second.size())) ||
        !EVP_DigestUpdate(context.ctx, third.data(), static_cast<size_t>(third.size())) ||
        !EVP_DigestFinal_ex(context.ctx, reinterpret_cast<unsigned char*>(out.data()), &length) || length != 32) {
        throw std::runtime_error("SHA-256 is not available");
    }
    return out;
}

QByteArray hex(QByteArrayView bytes)
{
    return digest(bytes).toHex();
}

} // namespace Sha256
