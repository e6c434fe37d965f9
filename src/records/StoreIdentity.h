#pragma once

#include <QString>

// Which store this is, as the sites it publishes record it: a random identity kept in a small
// file beside the store, made the first time it is asked for. Two machines with copies of one
// blog have two identities, so each can tell the files the other placed on a shared site.
namespace StoreIdentity {

// The identity kept in `folder` (the store's folder), made and written there when missing or
// unreadable. When it cannot be written it is still given (and made again next time), with
// the failure logged.
QString of(const QString& folder);

} // namespace StoreIdentity
