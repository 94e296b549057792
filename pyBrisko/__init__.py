"""Broker gateway wrappers: brkOrderAPI and brkQuoteAPI over the native library pyBriskoAPI."""
