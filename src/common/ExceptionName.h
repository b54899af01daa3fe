#pragma once
// The readable class name of an exception object, as error log lines show
// it ("std::runtime_error").

#include <QString>
#include <exception>

namespace tarn {

QString ExceptionClassName(const std::exception& e);

} // namespace tarn
