#pragma once

#include <QString>

namespace velmaro {

// Everything the store keeps for one account changes hands here, so nothing
// of one account (its upload credentials above all) serves the next.

// Signs the user in for later calls and starts: the marker first, then the
// user text exactly as received. Whoever was signed in before leaves their
// upload credentials behind. False when the store refused a write.
bool storeSignedIn(const QString& cipherText);

// Leaves the signed-in state (log-out, account deletion, kick-out, failed
// check): the user and the upload credentials go; the marker stays.
void forgetSignedIn();

}  // namespace velmaro
