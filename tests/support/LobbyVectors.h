#pragma once
// The golden byte vectors of the lobby protocol (tests/data/lobby-vectors.json),
// read by the client's and the service's tests alike, so that the two sides
// are held to the same bytes. Each vector has the fields the message is built
// from and its bytes on the wire.

#include <gtest/gtest.h>

#include <QByteArray>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QString>

namespace tarn::testing {

struct LobbyVector {
    QJsonObject fields;
    QByteArray bytes;

    QString str(const char* key) const { return fields.value(QLatin1String(key)).toString(); }
    int num(const char* key) const { return fields.value(QLatin1String(key)).toInt(); }
    // The message as text (the UTF-8 of the bytes).
    QString text() const { return QString::fromUtf8(bytes); }
    std::string std() const { return std::string(bytes.constData(), std::size_t(bytes.size())); }
};

inline const QMap<QString, LobbyVector>& LobbyVectors() {
    static const QMap<QString, LobbyVector> vectors = [] {
        QMap<QString, LobbyVector> out;
        QFile file(QStringLiteral(TARN_TEST_DATA_DIR "/lobby-vectors.json"));
        if (!file.open(QIODevice::ReadOnly))
            return out;
        const QJsonObject messages =
            QJsonDocument::fromJson(file.readAll()).object().value("messages").toObject();
        for (auto it = messages.begin(); it != messages.end(); ++it) {
            const QJsonObject v = it.value().toObject();
            out.insert(it.key(), {v.value("fields").toObject(),
                                  QByteArray::fromHex(v.value("hex").toString().toLatin1())});
        }
        return out;
    }();
    return vectors;
}

// The vector called `name`; a missing one fails the test and yields an
// empty vector.
inline LobbyVector Vector(const char* name) {
    const auto& all = LobbyVectors();
    const auto it = all.find(QLatin1String(name));
    if (it == all.end()) {
        ADD_FAILURE() << "lobby-vectors.json has no vector " << name;
        return {};
    }
    return *it;
}

} // namespace tarn::testing
