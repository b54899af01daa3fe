/*
 * Keeps the lobby's user entries in a vector addressed by 1-based indices, so that 0 can mean "no
 * such user" and UserIndex feeds straight into at(). Both update paths look an entry up by
 * case-insensitive name, append one when it is absent and the table is below kCapacity, then
 * overwrite its fields; room 4 marks a user offline.
 */
#include "lobby/UserTable.h"

namespace tarn {

int TUserTable::UserIndex(const QString& name) const {
    for (std::size_t i = 0; i < users_.size(); ++i)
        if (users_[i].Username.compare(name, Qt::CaseInsensitive) == 0)
            return static_cast<int>(i) + 1;
    return 0;
}

TUsers* TUserTable::at(int index) {
    return index >= 1 && index <= UserCount() ? &users_[static_cast<std::size_t>(index - 1)]
                                              : nullptr;
}

const TUsers* TUserTable::at(int index) const {
    return index >= 1 && index <= UserCount() ? &users_[static_cast<std::size_t>(index - 1)]
                                              : nullptr;
}

TUsers* TUserTable::find(const QString& name) {
    return at(UserIndex(name));
}

TUsers* TUserTable::append(const QString& name) {
    if (UserCount() >= kCapacity)
        return nullptr;
    users_.emplace_back();
    users_.back().Username = name;
    return &users_.back();
}

TUsers* TUserTable::UserUpdate(const QString& name, int room, QChar group, std::uint8_t rank) {
    TUsers* u = find(name);
    if (!u)
        u = append(name);
    if (!u)
        return nullptr;
    // The lookup ignored case, so this adopts the report's spelling, e.g. "bob" becomes "Bob".
    u->Username = name;
    u->Chatroom = room;
    u->Rank = rank;
    u->MemberGroup = group;
    u->Online = room != 4;
    return u;
}

TUsers* TUserTable::UserUpdateNew(const TUserBatchRecord& record) {
    TUsers* u = find(record.name);
    if (!u) {
        u = append(record.name);
        if (!u)
            return nullptr;
        // Only a newly appended entry is set online here; an existing entry keeps its Online flag
        // unless the record's room is 4.
        u->Online = true;
    } else {
        u->Username = record.name;
    }
    u->Chatroom = record.room;
    u->tag = record.tag;
    u->MemberGroup = record.memberGroup;
    u->Rank = record.rank;
    if (record.room == 4)
        u->Online = false;
    return u;
}

void TUserTable::MarkAllOffline() {
    for (TUsers& u : users_) {
        u.Online = false;
        u.Chatroom = 4;
    }
}

} // namespace tarn
