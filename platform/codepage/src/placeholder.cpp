namespace orvane_codepage_placeholder {}
