export { default } from "./ShiftsList";
