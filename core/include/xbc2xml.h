#pragma once
// XBC node trees as XML element trees, for inspection or for storing as
// text. One way only: there is no XML-to-XBC conversion.
//
// Each node becomes an element of its name: its data block as uppercase
// hexadecimal text (two digits per byte, no separators), one attribute per
// value in the node's value order with the value's text form, and one child
// element per child node. The document forms name the root element
// "XbcFile" and append the attribute Version="1"; the XML declaration is
// left as it was. The target's previous content is replaced.
#include "orvanecore_api.h"
#include "qfxxmlfile.h"
#include "xbcfile.h"

ORVANECORE_API void XbcToXml(const XbcNode& node, qfx_singlebyte::XmlNode& element);
ORVANECORE_API void XbcToXml(const XbcNodeWriter& node, qfx_singlebyte::XmlNode& element);
ORVANECORE_API void XbcToXml(const XbcFile& doc, qfx_singlebyte::XmlParse& xml);
ORVANECORE_API void XbcToXml(const XbcFileWrite& doc, qfx_singlebyte::XmlParse& xml);
