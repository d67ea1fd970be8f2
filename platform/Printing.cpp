#include "Printing.h"
#include "Exceptions.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPrinter>

void BeginPrintJob(QPainter& painter, QPrinter& printer)
{
    if (!painter.begin(&printer)) throw Exception("Printer error: the print job could not be started.");
}

void EndPrintJob(QPainter& painter)
{
    if (!painter.end()) throw Exception("Printer error: the print job could not be finished.");
}

void PrintTextLines(QPrinter& printer, const QFont& font, const QStringList& lines)
{
    QPainter painter;
    BeginPrintJob(painter, printer);
    const QFont printerFont(font, &printer);
    painter.setFont(printerFont);
    painter.setPen(Qt::black);
    const QFontMetrics fm(printerFont, &printer);
    const int lineHeight = fm.lineSpacing();
    const int pageHeight = printer.height();
    int y = 0;
    for (const QString& line : lines) {
        if (y > 0 && y + lineHeight > pageHeight) {
            if (!printer.newPage()) throw Exception("Printer error: a new page could not be started.");
            y = 0;
        }
        painter.drawText(0, y + fm.ascent(), line);
        y += lineHeight;
    }
    EndPrintJob(painter);
}
