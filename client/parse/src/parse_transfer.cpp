// Answer text of a failed upload.

#include "guarded.h"
#include "json_document.h"

using namespace kivo::parse;

unsigned long ParseTransferMessage(const std::shared_ptr<TransferMessage>& message,
                                   std::wstring text) {
    return Guarded(0, [&]() -> unsigned long {
        Tree tree = ReadJson(text);
        if (!message) throw boost::property_tree::ptree_error("no record to fill");
        message->first = Wide(tree, "message");
        message->second = Wide(tree, "result");
        return 0;
    });
}

bool IsTokenRefusal(const std::wstring& text) {
    try {
        const Tree tree = ReadJson(text);
        return Text(tree, "error") == "invalid_token";
    } catch (const std::exception&) {
        return false;  // not the service's token error: the upload's failure stands as it is
    }
}
