#include "scan/paragraphs.h"
namespace tesvarn { TXmlProgress ProgressCallback = nullptr; }
