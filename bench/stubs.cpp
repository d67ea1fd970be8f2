// Handlers whose tests are not built yet: they exist and do nothing. Each moves to its own
// file when its test is built.
#include "main.h"
#include "ui_main.h"

void TForm1::StimulusOutputBtnClick() {}
void TForm1::CrosstalkBtnClick() {}
void TForm1::GlitchBtnClick() {}
void TForm1::AdcNoiseDistBtnClick() {}
void TForm1::ViewErrorDumpsBtnClick() {}
