// The amplifier a test measures is the one chosen when it was clicked. The radio buttons stay
// enabled while a test runs and the tests let messages through, so the other amplifier can be
// clicked meanwhile: that click changes neither what the unit is told nor what the log names.
#include "BenchFixture.h"
#include "Modal.h"
#include "Sequence.h"
#include "ui_main.h"

#include <QMetaObject>
#include <QObject>
#include <QRadioButton>
#include <gtest/gtest.h>

namespace {

class AmplifierChoiceTest : public BenchTest {
protected:
    SimAccess sim;
};

// When the other amplifier is clicked.
enum class Moment {
    FirstMessages,  // the click waits in the queue as the test starts: taken when the test first lets messages through
    FirstWait,      // at the test's first wait, once it has begun commanding the unit
};

TEST_F(AmplifierChoiceTest, TheOtherAmplifierClickedWhileATestRunsChangesNeitherTheUnitsCommandsNorTheLog)
{
    const struct {
        const char* button;
        const char* logTitle;  // the title of the log block that names the amplifier; none: no such block
    } cases[] = {
        {"StimulusOutputBtn", nullptr},  // its log block names no amplifier
        {"GainCheckBtn", "Gain Check"},
        {"AttenuatorBtn", "Attenuator test"},
        {"FrequencyBtn", "Frequency test"},
        {"ADCnoiseBtn", nullptr},
        {"AmpNoiseBtn", nullptr},
        {"THDbtn", nullptr},
        {"IMDbtn", nullptr},
        {"CrosstalkBtn", nullptr},
        {"AdcNoiseDistBtn", nullptr},  // the chosen amplifier sets only its multiplexer
    };
    TForm1& f = Start("nominal.ini", {TestAccessCode});
    SetModalHook([](QDialog&) { return 0; });  // the noise distribution's result window, closed at once
    const auto choose = [&f](int amp) { (amp == 1 ? f.ui->RadioButton1 : f.ui->RadioButton2)->click(); };
    for (const auto& c : cases)
        for (int amp = 1; amp <= 2; ++amp) {
            const int other = 3 - amp;
            choose(amp);
            QStringList unswitched;  // what the test does when nothing is clicked meanwhile
            {
                SequenceRecorder rec(sim);
                Click(c.button);
                unswitched = rec.Rows();
            }
            for (const Moment m : {Moment::FirstMessages, Moment::FirstWait}) {
                const std::string what = std::string(c.button) + ", amplifier " + std::to_string(amp) +
                                         (m == Moment::FirstWait ? ", switched at the first wait"
                                                                 : ", switched at the first messages");
                choose(amp);
                bool switched = false;
                const auto switchNow = [&] {
                    if (switched) return;
                    switched = true;
                    choose(other);
                };
                QObject queue;  // a click left in the queue goes with it
                if (m == Moment::FirstMessages) QMetaObject::invokeMethod(&queue, switchNow, Qt::QueuedConnection);
                SequenceRecorder rec(sim, [&] {
                    if (m == Moment::FirstWait) switchNow();
                });
                Click(c.button);
                ASSERT_TRUE(switched) << what << ": the other amplifier was not clicked while the test ran";
                EXPECT_EQ(f.Amp1Selected, other == 1) << what;
                EXPECT_EQ(Folded(rec.Rows()).toStdString(), Folded(unswitched).toStdString()) << what;
                if (c.logTitle) {
                    const QStringList log = LogLines();
                    EXPECT_TRUE(log.value(log.size() - 4).startsWith(QString(c.logTitle) + "  @ ")) << what;
                    EXPECT_EQ(log.value(log.size() - 3), "Amplifier " + QString::number(amp)) << what;
                }
            }
        }
}

}  // namespace
