/*
 * Gives the SHA-256 of a byte vector as 64 lowercase hex digits.
 */
#include <QByteArray>
#include <QCryptographicHash>

#include "host/digest.h"

namespace pellamy {

std::string Sha256Hex(const std::vector<uint8_t>& bytes) {
  // Borrows the vector's memory without a copy; bytes outlives the array here.
  const QByteArray data = QByteArray::fromRawData(reinterpret_cast<const char*>(bytes.data()),
                                                  static_cast<qsizetype>(bytes.size()));
  return QCryptographicHash::hash(data, QCryptographicHash::Sha256).toHex().toStdString();
}

}  // namespace pellamy
