export default function OfflinePos() {
  return null;
}
