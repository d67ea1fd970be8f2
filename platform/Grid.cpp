#include "Grid.h"

#include "Exceptions.h"
#include "Files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QRegularExpression>
#include <cerrno>
#include <cstring>
#include <optional>
#include <unistd.h>

namespace {
const QString CrLf = "\r\n";

QString CsvCell(const QString& cell)
{
    bool quote = false;
    for (QChar c : cell)
        if (c == ' ' || c == ',' || c == '"' || c.category() == QChar::Other_Control) quote = true;
    if (!quote) return cell;
    return '"' + QString(cell).replace('"', "\"\"") + '"';
}

bool IsXmlName(const QString& name)
{
    static const QRegularExpression re("^[A-Za-z_][A-Za-z0-9_.-]*$");
    return re.match(name).hasMatch();
}

// Text for an XML or HTML element: escaped, a carriage return written as a character
// reference (a parser would read a plain one back as a line feed), and every character XML 1.0
// does not allow (controls other than tab, line feed and carriage return, U+FFFE, U+FFFF, a
// lone surrogate) replaced by U+FFFD, the replacement character, so the cell still shows that
// something stood there.
QString XmlEscaped(const QString& text)
{
    const QString escaped = text.toHtmlEscaped();
    QString out;
    out.reserve(escaped.size());
    for (qsizetype i = 0; i < escaped.size(); ++i) {
        const QChar c = escaped[i];
        const char16_t u = c.unicode();
        if (c.isHighSurrogate() && i + 1 < escaped.size() && escaped[i + 1].isLowSurrogate()) {
            out += c;
            out += escaped[++i];
        } else if (u == '\r') {
            out += QLatin1String("&#13;");
        } else if ((u < 0x20 && u != '\t' && u != '\n') || u == 0xFFFE || u == 0xFFFF || c.isSurrogate()) {
            out += QChar(QChar::ReplacementCharacter);
        } else {
            out += c;
        }
    }
    return out;
}

QString BaseName(const QString& path) { return QFileInfo(path).completeBaseName(); }
}  // namespace

TjanGrid::TjanGrid(QWidget* parent) : QTableWidget(parent)
{
    horizontalHeader()->hide();
    verticalHeader()->hide();
    verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 4);
}

void TjanGrid::SetRowCount(int n)
{
    setRowCount(n);
    Restyle();
}

void TjanGrid::SetColCount(int n)
{
    setColumnCount(n);
    Restyle();
}

QString TjanGrid::Cell(int col, int row) const
{
    const QTableWidgetItem* it = item(row, col);
    return it ? it->text() : QString();
}

void TjanGrid::SetCell(int col, int row, const QString& text)
{
    QTableWidgetItem* it = item(row, col);
    if (!it) {
        it = new QTableWidgetItem;
        Style(row, col, *it);
        setItem(row, col, it);
    }
    it->setText(text);
}

void TjanGrid::SetHeaderRow(const QStringList& texts)
{
    if (rowCount() == 0) return;
    for (int c = 0; c < columnCount(); ++c) SetCell(c, 0, c < texts.size() ? texts[c] : QString());
}

std::vector<QStringList> TjanGrid::Cells() const
{
    std::vector<QStringList> rows(static_cast<size_t>(rowCount()));
    for (int r = 0; r < rowCount(); ++r)
        for (int c = 0; c < columnCount(); ++c) rows[size_t(r)].append(Cell(c, r));
    return rows;
}

void TjanGrid::SetFixed(int rows, int cols)
{
    fixedRows = rows;
    fixedCols = cols;
    Restyle();
}

void TjanGrid::SetColumnBands(int columns)
{
    bands = columns;
    Restyle();
}

void TjanGrid::Style(int r, int c, QTableWidgetItem& it) const
{
    const bool isFixed = r < fixedRows || c < fixedCols;
    it.setFlags(isFixed ? Qt::ItemIsEnabled : Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsEditable);
    if (isFixed) it.setBackground(palette().color(QPalette::Button));
    else if (bands > 0 && ((c - fixedCols) / bands) % 2 == 1) it.setBackground(QColor(232, 238, 250));
    else it.setBackground(QBrush());
}

void TjanGrid::Restyle()
{
    for (int r = 0; r < rowCount(); ++r)
        for (int c = 0; c < columnCount(); ++c)
            if (QTableWidgetItem* it = item(r, c)) Style(r, c, *it);
}

QByteArray TjanGrid::CsvText(const std::vector<QStringList>& cells)
{
    QString out;
    for (const QStringList& row : cells) {
        QStringList line;
        for (int c = 1; c < row.size(); ++c) line.append(CsvCell(row[c]));
        out += line.join(',') + CrLf;
    }
    return out.toUtf8();
}

QByteArray TjanGrid::XmlText(const std::vector<QStringList>& cells, const QString& base)
{
    const bool validBase = IsXmlName(base) && IsXmlName(base + "s");
    const QString rowName = validBase ? base : "row", rootName = validBase ? base + "s" : "rows";
    const QStringList header = cells.empty() ? QStringList() : cells[0];
    QString out = "<?xml version=\"1.0\"?>" + CrLf + "<" + rootName + ">" + CrLf;
    for (size_t r = 1; r < cells.size(); ++r) {
        out += "<" + rowName + ">" + CrLf;
        for (int c = 1; c < cells[r].size(); ++c) {
            const QString h = c < header.size() && IsXmlName(header[c]) ? header[c] : "Col" + QString::number(c);
            out += "<" + h + ">" + XmlEscaped(cells[r][c]) + "</" + h + ">" + CrLf;
        }
        out += "</" + rowName + ">" + CrLf;
    }
    out += "</" + rootName + ">" + CrLf;
    return out.toUtf8();
}

QByteArray TjanGrid::HtmlText(const std::vector<QStringList>& cells, const QString& base)
{
    QString out = "<html><head><meta charset=\"utf-8\"/><title>" + XmlEscaped(base) + "</title></head>" + CrLf + "<body>" + CrLf +
                  "<table border=\"1\" width=\"100%\">" + CrLf;
    for (size_t r = 1; r < cells.size(); ++r) {
        out += "<tr>" + CrLf;
        for (int c = 1; c < cells[r].size(); ++c)
            out += "<td>" + (cells[r][c].isEmpty() ? QString(" ") : XmlEscaped(cells[r][c])) + "</td>" + CrLf;
        out += "</tr>" + CrLf;
    }
    out += "</table>" + CrLf + "</body></html>" + CrLf;
    return out.toUtf8();
}

QByteArray TjanGrid::LayoutText() const
{
    QStringList widths;
    for (int c = 0; c < columnCount(); ++c) widths.append(QString::number(columnWidth(c)));
    QString out = "[Grid]" + CrLf;
    out += "RowCount=" + QString::number(rowCount()) + CrLf;
    out += "ColCount=" + QString::number(columnCount()) + CrLf;
    out += "FixedRows=" + QString::number(fixedRows) + CrLf;
    out += "FixedCols=" + QString::number(fixedCols) + CrLf;
    out += "ColumnBands=" + QString::number(bands) + CrLf;
    out += "ColWidths=" + widths.join(',') + CrLf;
    return out.toUtf8();
}

QString TjanGrid::LayoutPath(const QString& csvPath)
{
    const QFileInfo info(csvPath);
    return info.dir().filePath(info.completeBaseName() + ".cvf");
}

void TjanGrid::SaveToCSV(const QString& path) const
{
    // A CSV file named like its own layout file would be overwritten by it: refused, nothing
    // written (compared without case, as a file system may do).
    const QString layout = LayoutPath(path);
    if (QFileInfo(layout).absoluteFilePath().compare(QFileInfo(path).absoluteFilePath(), Qt::CaseInsensitive) == 0)
        throw EInOutError(QString("Cannot write %1: its layout file, written beside it with the extension \".cvf\", "
                                  "would replace it. Choose a name with another extension.")
                              .arg(QDir::toNativeSeparators(path)));
    // Both files or neither. The layout goes first (a layout that cannot be written leaves the
    // CSV file as it was); a CSV file that cannot be written then takes the layout back: the old
    // layout's bytes put back, or the layout made just now removed. When that fails too, the
    // error says that the layout was written.
    std::optional<QByteArray> oldLayout;  // empty: no old layout to put back
    bool layoutWasMissing = false;
    QString unread;  // why an old layout could not be read (so could not be put back)
    try {
        oldLayout = ReadWholeFile(layout, [](qint64) { return QString(); }).bytes;
    } catch (const ENoSuchFile&) {
        layoutWasMissing = true;
    } catch (const EInOutError& e) {
        unread = e.Message();
    }
    WriteWholeFile(layout, LayoutText());
    try {
        WriteWholeFile(path, CsvText(Cells()));
    } catch (const EInOutError& e) {
        QString notPutBack;
        if (oldLayout) {
            try {
                WriteWholeFile(layout, *oldLayout);
            } catch (const EInOutError& undo) {
                notPutBack = undo.Message();
            }
        } else if (layoutWasMissing) {
            // The file the layout's name led to (a dangling link's target, not the link).
            const QString made = QFileInfo(layout).canonicalFilePath();
            if (::unlink(QFile::encodeName(made.isEmpty() ? layout : made).constData()) != 0)
                notPutBack = CannotWriteText(layout, QString::fromLocal8Bit(std::strerror(errno)));
        } else {
            notPutBack = unread;
        }
        if (notPutBack.isEmpty()) throw;
        throw EInOutError(QString("%1 Its layout file \"%2\" was written and could not be put back as it was: %3")
                              .arg(e.Message(), QDir::toNativeSeparators(layout), notPutBack));
    }
}

void TjanGrid::SaveToXML(const QString& path) const { WriteWholeFile(path, XmlText(Cells(), BaseName(path))); }

void TjanGrid::SaveToHTML(const QString& path) const { WriteWholeFile(path, HtmlText(Cells(), BaseName(path))); }
