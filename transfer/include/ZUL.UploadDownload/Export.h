#pragma once
// Symbol visibility of the transfer engine ZUL.UploadDownload.

#if defined(ZUL_UD_BUILDING)
#define ZUL_UD_API __attribute__((visibility("default")))
#else
#define ZUL_UD_API
#endif
