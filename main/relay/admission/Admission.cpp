// SPDX-License-Identifier: GPL-3.0-or-later
#include "Admission.h"

namespace quellmark {

Admission::Verdict Admission::admit(std::string_view address, std::size_t fromAddress, std::int64_t nowMs) const
{
    Verdict verdict;
    // The ban is looked up first, so an address that is also over its bound is reported as Banned;
    // the pointer holds until bans_ changes.
    if (const Ban *ban = bans_.covering(address, nowMs)) {
        verdict.kind = Verdict::Kind::Banned;
        verdict.ban = ban;
    } else if (maxPerAddress_ > 0 && fromAddress >= maxPerAddress_) {
        verdict.kind = Verdict::Kind::TooManyFromAddress;
    }
    return verdict;
}

}  // namespace quellmark
