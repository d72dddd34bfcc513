#pragma once

#include <QString>

// The interchange formats and dataset tools: free functions without any user interface.
// Each format declares its functions in its own header; they all return a Result.
namespace ExportImport {

// What one export or import did. message is shown to the user as it is; count means what
// the function that returns it says.
struct Result
{
    bool ok = false;
    QString message;
    int count = 0;
};

} // namespace ExportImport
