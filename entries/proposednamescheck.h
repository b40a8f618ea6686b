#pragma once

#include <QObject>

#include <array>

class QLabel;
class QLineEdit;
class QTimer;
class RegistrySession;
namespace zav {
class ClientDataSet;
}

// Tells the member, beside each of a foal's four proposed names, whether the name is free,
// already registered to an animal, or repeated among the four, once his typing pauses. The
// names are compared as the registry compares them: upper case (letters a to z), blanks
// trimmed. It only informs: the registry decides when the birth is registered. One query
// checks all four names.
class ProposedNamesCheck : public QObject
{
    Q_OBJECT
public:
    enum class Verdict { Unchecked, Free, Registered, Repeated };
    Q_ENUM(Verdict)

    static constexpr int pauseMilliseconds = 600;

    ProposedNamesCheck(RegistrySession &session, const std::array<QLineEdit *, 4> &edits,
                       const std::array<QLabel *, 4> &marks, QObject *parent);

    Verdict verdict(int index) const { return m_verdicts.at(index); }
    // The registry's names, as the last check found them.
    zav::ClientDataSet *registeredNames;

public slots:
    void check();

private:
    void show(int index, Verdict verdict);

    std::array<QLineEdit *, 4> m_edits;
    std::array<QLabel *, 4> m_marks;
    std::array<Verdict, 4> m_verdicts{};
    QTimer *m_pause;
};
