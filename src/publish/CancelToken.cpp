/*
 * Keeps one token per thread; each Scope saves the thread's previous token and puts it back when
 * it ends, so scopes nest.
 */
#include "publish/CancelToken.h"

namespace {

thread_local std::shared_ptr<CancelToken> currentToken;

} // namespace

std::shared_ptr<CancelToken> CancelToken::current()
{
    return currentToken;
}

CancelToken::Scope::Scope(std::shared_ptr<CancelToken> token) : m_previous(std::move(currentToken))
{
    currentToken = std::move(token);
}

CancelToken::Scope::~Scope()
{
    currentToken = std::move(m_previous);
}
