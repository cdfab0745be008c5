export { MonthCalendar, type MonthCalendarProps, type RangeEdge } from "./MonthCalendar";
export { DateRangePicker, DEFAULT_RANGE_PRESETS, rangeText, type DateRangePickerProps } from "./DateRangePicker";
export { DatePicker, type DatePickerProps } from "./DatePicker";
export { DateTimePicker, type DateTimePickerProps } from "./DateTimePicker";
