#pragma once
// The print jobs' checks: a printer that cannot begin a job, start a page or finish the job
// raises an Exception "Printer error: ..." for the application's handler to show.
#include <QStringList>

class QFont;
class QPainter;
class QPrinter;

void BeginPrintJob(QPainter& painter, QPrinter& printer);
void EndPrintJob(QPainter& painter);

// One job of text lines in the given font, one printed line each, from the top of the page;
// a line that does not fit below the last one starts a new page.
void PrintTextLines(QPrinter& printer, const QFont& font, const QStringList& lines);
