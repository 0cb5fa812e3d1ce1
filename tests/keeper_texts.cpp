// Prints the close's sentences as NumbersKeeper makes them, as one JSON
// object, for the desktop tests to compare the boxes with (tests/desktop:
// test_numbers_kept.py). {copy} stands where a side copy's name or path goes.
#include "core/NumbersKeeper.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <cstdio>

int main()
{
    using Why = NumbersKeeper::Why;
    const QString copy = QStringLiteral("{copy}");
    const QJsonObject texts{
        {QStringLiteral("question_changed"), NumbersKeeper::QuestionText(DiskState::Kind::Bytes)},
        {QStringLiteral("question_created"), NumbersKeeper::QuestionText(DiskState::Kind::Absent)},
        // {leadsTo}: the file the name leads to now
        {QStringLiteral("question_link"), NumbersKeeper::LinkQuestionText(QStringLiteral("{leadsTo}"))},
        // the box after "Keep it and save mine beside it"
        {QStringLiteral("kept_both_beside"),
         NumbersKeeper::SavedText(NumbersKeeper::WhyText(Why::KeptBoth), copy, true)},
        // where a message with nobody to read it (standard error) names the copy
        {QStringLiteral("saved_elsewhere"), NumbersKeeper::SavedText(QString(), copy, false)},
    };
    const QByteArray json = QJsonDocument(texts).toJson();
    return std::fwrite(json.constData(), 1, size_t(json.size()), stdout) == size_t(json.size()) &&
                   std::fflush(stdout) == 0
               ? 0
               : 1;
}
