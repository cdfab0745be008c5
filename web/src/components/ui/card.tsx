import type { HTMLAttributes } from "react";
import { cn } from "@/utils/cn";

type P = HTMLAttributes<HTMLDivElement>;
export const Card = ({ className, ...p }: P) => <div className={cn("card", className)} {...p} />;
export const CardHeader = ({ className, ...p }: P) => <div className={cn("card-header", className)} {...p} />;
export const CardTitle = ({ className, ...p }: P) => <div className={cn("card-title", className)} {...p} />;
export const CardDescription = ({ className, ...p }: P) => <div className={cn("card-description", className)} {...p} />;
export const CardAction = ({ className, ...p }: P) => <div className={cn("card-action", className)} {...p} />;
export const CardContent = ({ className, ...p }: P) => <div className={cn("card-content", className)} {...p} />;
