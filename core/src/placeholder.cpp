namespace orvanecore_placeholder {}
