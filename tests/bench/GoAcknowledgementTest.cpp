// The button tests that read the ADC stream themselves, on a unit whose Go gets a wrong
// acknowledgement byte (the sweeps follow in step: measured as on the nominal unit, one box a
// Go) and on one whose Go gets none (the stream's first byte taken for it: no block of that Go
// is used, and each test says so as it does for a unit that sends no usable block).
#include "BenchFixture.h"
#include "MeasurementSteps.h"
#include "ui_main.h"

#include "Formatting.h"

#include <gtest/gtest.h>
#include <functional>

namespace {

class GoAcknowledgementTest : public BenchTest {};

TEST_F(GoAcknowledgementTest, ButtonTestsUseNoBlockOfAGoOutOfStep)
{
    const QString gains = "HiGain = " + FormatFloat("0.00", 0.0) + "dB,  LoGain = " + FormatFloat("0.00", 0.3) + "dB";
    const struct {
        const char* button;
        QString inStep;      // the status line after a wrong acknowledgement: as on the nominal unit
        QString outOfStep;   // and after none
        bool endsWith;       // the outcome is the line's end
    } cases[] = {
        {"GainCheckBtn", "Pass,  " + gains, " (no good burst)", true},
        {"ADCnoiseBtn", "", "ADC noise: no good sweep in 20 tries", false},
        {"GlitchBtn", "Good loops = 1000  Glitches = 0", "Glitch test stopped: no data from the unit", false},
    };
    for (const auto& c : cases)
        for (const char* fault : {"BadAck", "NoAck"}) {
            const bool inStep = QString(fault) == "BadAck";
            SCOPED_TRACE(std::string(c.button) + ", " + fault + "=Go");
            TForm1& f = Start(NominalUnitWith(dir, fault, "Go"), {TestAccessCode});
            Click(c.button);
            const QString expected = inStep ? c.inStep : c.outOfStep;
            if (c.endsWith && !inStep) {
                EXPECT_TRUE(f.StatusText().endsWith(expected)) << f.StatusText().toStdString();
            } else {
                EXPECT_EQ(f.StatusText(), expected);
            }
            if (QString(c.button) == "ADCnoiseBtn") EXPECT_EQ(f.BarSeries1->Count(), inStep ? 204 : 0);
            const QStringList boxes = dialogsScript.Messages();
            EXPECT_FALSE(boxes.isEmpty());
            for (const QString& box : boxes)
                EXPECT_TRUE(box == "Incorrect ACK data returned. (Go)" || (!inStep && box.startsWith("Incorrect count returned, ")))
                    << box.toStdString();
            Close();
            dialogsScript.Log.clear();
        }
}

}  // namespace
