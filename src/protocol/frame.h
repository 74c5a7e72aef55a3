#pragma once

#include <QByteArray>
#include <QString>

// Frame text and checksum: the conversions between hex text and bytes, and the
// Modbus RTU CRC-16. Bytes are QByteArray throughout the program.

// Splits the trimmed text at Delimiter and reads each piece as one byte in
// hexadecimal. A piece that is empty, not hexadecimal or above FF cannot be a
// byte: then the result is empty and *ok (when given) is false.
QByteArray GetByteArrForHexString(const QString &inHexString, const QString &Delimiter,
                                  bool *ok = nullptr);

// Each byte as two uppercase hex digits, joined with one blank.
QString GetHEXString(const QByteArray &bData);

// CRC-16/MODBUS over the first Nums bytes of Data (Nums is clamped to the
// array's size). crcL is the register's low byte, crcH its high byte.
void GetCRC(const QByteArray &Data, int Nums, quint8 &crcL, quint8 &crcH);

// True when the first Nums bytes end with the CRC of the bytes before them,
// low byte first. False for fewer than three bytes.
bool CheckCRC(const QByteArray &Data, int Nums);

// The frame with its CRC appended, low byte first.
QByteArray appendCrc(QByteArray frame);

// Request completion: the hex text as bytes with the CRC appended (low byte,
// then high byte). Text that does not convert gives an empty array and *ok
// false, so that no malformed frame can be sent.
QByteArray CompleteRequest(const QString &inHexString, bool *ok = nullptr);
